#include "output/leftovers.h"

int RemoveLeftovers(const std::string&) {
  return 0;
}
