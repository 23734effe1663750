// grammarc: compiles a grammar source into a grammar image or the header of
// its named actions, or dumps an image.
//   grammarc SOURCE -o IMAGE          compile
//   grammarc SOURCE --actions HEADER  write the C++ header of the named actions
//   grammarc --dump IMAGE             list the image's symbols, productions and sets
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "grammar_compiler.h"
#include "grammarc_command_line.h"

namespace {

int Usage() {
    std::cerr << "usage: grammarc SOURCE -o IMAGE\n       grammarc SOURCE --actions HEADER\n"
                 "       grammarc --dump IMAGE\n";
    return 2;
}

bool ReadText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return !in.bad();
}

// Writes through a temporary file and a rename, so a failed build never
// leaves half an image (or header) behind.
bool WriteOutput(const std::string& path, const void* bytes, std::size_t size) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const auto line = zembra::grammarc::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line) return Usage();
    if (line->mode == zembra::grammarc::CommandLine::Mode::Dump) {
        return zembra::grammarc::DumpImageFile(line->image, std::cout, std::cerr);
    }
    const std::string& sourcePath = line->source;
    const std::string& imagePath = line->image;
    std::string text;
    if (!ReadText(sourcePath, &text)) {
        std::cerr << "grammarc: cannot read " << sourcePath << "\n";
        return 1;
    }
    zembra::grammarc::CompileError error;
    auto report = [&] {
        std::cerr << sourcePath << ":";
        if (error.line > 0) std::cerr << error.line << ":";
        std::cerr << " error: " << error.message << "\n";
        return 1;
    };
    if (line->mode == zembra::grammarc::CommandLine::Mode::Actions) {
        zembra::grammarc::GrammarSource source;
        std::string header;
        // The header is written only for a source that compiles.
        std::vector<uint8_t> image;
        if (!zembra::grammarc::ParseGrammarSource(text, &source, &error) ||
            !zembra::grammarc::CompileGrammar(source, &image, &error) ||
            !zembra::grammarc::WriteActionHeader(source, &header, &error))
            return report();
        if (!WriteOutput(line->header, header.data(), header.size())) {
            std::cerr << "grammarc: cannot write " << line->header << "\n";
            return 1;
        }
        return 0;
    }
    std::vector<uint8_t> image;
    if (!zembra::grammarc::CompileGrammarText(text, &image, &error)) return report();
    // Check the written image the way the control will read it.
    std::string why;
    if (!zembra::parserctl::GrammarImage::FromBytes(image, &why)) {
        std::cerr << sourcePath << ": error: the compiled image does not validate: " << why << "\n";
        return 1;
    }
    if (!WriteOutput(imagePath, image.data(), image.size())) {
        std::cerr << "grammarc: cannot write " << imagePath << "\n";
        return 1;
    }
    return 0;
}
