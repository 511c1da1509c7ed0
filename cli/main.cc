// The process entry: hands the arguments, unchanged, to the front end.
#include "cli/Main.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  return tandrel::Main::main(std::vector<std::string>(argv + 1, argv + argc));
}
