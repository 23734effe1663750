// The program's entry: runs the shell's Main and exits with its status.
#include "zembra/shell/startup.h"

int main(int argc, char** argv) { return zembra::shell::Main(argc, argv); }
