// The process entry: hands the arguments, unchanged, to the front end.
#include <string>
#include <vector>

#include "cli/Main.h"

int main(int argc, char** argv) {
  return tandrel::Main::main(std::vector<std::string>(argv + 1, argv + argc));
}
