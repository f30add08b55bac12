#include <iostream>

#include "app/args.hpp"

int main(int argc, char** argv) {
  // The command line comes first, before anything touches the terminal.
  const tapewatch::ArgsOrExit parsed = tapewatch::parse_args(argc, argv, std::cout, std::cerr);
  if (!parsed.args) return parsed.exit_status;
  return 0;
}
