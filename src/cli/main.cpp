// Placeholder entry point until the command tree lands.
#include <cstdio>
#include <cstring>

#include "build_info.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tideloom %s\n", tideloom::build::kVersion);
    return 0;
  }
  std::printf("usage: tideloom [command]\n");
  return 0;
}
