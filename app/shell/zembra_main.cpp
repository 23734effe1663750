// The program's entry: runs the shell's Main and exits with its status.
#include "startup.h"

int main(int argc, char** argv) { return zembra::panel::Main(argc, argv); }
