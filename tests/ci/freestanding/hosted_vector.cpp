// Above the platform, yet using an allocating standard container.
#include <vector>

int Count(int n) {
  std::vector<int> v(static_cast<unsigned>(n), 1);
  return static_cast<int>(v.size());
}
