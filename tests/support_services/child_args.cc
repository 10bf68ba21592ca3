// A program that a launch test starts: writes its arguments after the first,
// one per line, to the file named by the first argument (through a temporary
// file and a rename, so the reader sees all or nothing).
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string target = argv[1];
  const std::string temporary = target + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) return 3;
  for (int i = 2; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  if (std::fclose(out) != 0) return 3;
  return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : 3;
}
