// Registries whose names lie where the scan of a name list is most likely to cut them: the scan
// reads the file 64 KiB at a time, so a name may begin in one read and end in the next, and a name
// longer than a read spans several. Each builder gives the file's text with the names it holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// The scan's read size: names at multiples of it begin or end in another read.
inline constexpr std::size_t list_read_size = 65536;

struct Name_File {
  std::vector<std::string> names;  // in file order
  std::string text;
};

// Filler names ("f0", "f1", ..., the last made of 'z's to come out even), each followed by a line
// feed: exactly `bytes` bytes (at least 2), so that whatever follows begins at offset `bytes`.
inline Name_File Filler(std::size_t bytes) {
  Name_File file;
  for (int i = 0; bytes - file.text.size() > 14; ++i) {
    file.names.push_back("f" + std::to_string(i));
    file.text += file.names.back() + "\n";
  }
  file.names.push_back(std::string(bytes - file.text.size() - 1, 'z'));
  file.text += file.names.back() + "\n";
  return file;
}

// `filler` followed by `more`, joined by line feeds.
inline Name_File Then(Name_File filler, const std::vector<std::string>& more) {
  for (std::size_t i = 0; i < more.size(); ++i) {
    if (i > 0) filler.text += '\n';
    filler.text += more[i];
    filler.names.push_back(more[i]);
  }
  return filler;
}

// The longest name a list holds; a longer word is an entry that no reader takes for a name.
inline constexpr std::size_t list_longest_name = 4096;

// A word of 200 KiB, far longer than a name: letters that repeat every 26 bytes, with a capital
// letter at the start of every 4 KiB, so that a piece lost, doubled or moved at a read boundary
// shows.
inline const std::string& Name_Of_200_KiB() {
  static const std::string name = [] {
    std::string text(200 * 1024, 'a');
    for (std::size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char>(i % 4096 == 0 ? 'A' + i / 4096 % 26 : 'a' + i % 26);
    }
    return text;
  }();
  return name;
}

// "kimberly" across the boundary of the first two reads: "kim" in the first, "berly" in the
// second; then "lee".
inline Name_File Name_Across_A_Read() {
  return Then(Filler(list_read_size - 3), {"kimberly", "lee"});
}

// The 200 KiB word from offset 1000 on (across three read boundaries), then "lee".
inline Name_File Name_Longer_Than_A_Read() {
  return Then(Filler(1000), {Name_Of_200_KiB(), "lee"});
}

// The same file as a list reads it: the 200 KiB word is no name, so only the others are names.
inline Name_File Entry_Longer_Than_A_Name() {
  Name_File file = Name_Longer_Than_A_Read();
  std::erase(file.names, Name_Of_200_KiB());
  return file;
}

// A name of the longest length (the first list_longest_name bytes of the 200 KiB word) across the
// boundary of the first two reads, then "lee".
inline Name_File Longest_Name_Across_A_Read() {
  return Then(Filler(list_read_size - 1000),
              {Name_Of_200_KiB().substr(0, list_longest_name), "lee"});
}

}  // namespace testing_support
