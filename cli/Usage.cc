#include "cli/Usage.h"

#include <algorithm>
#include <vector>

#include "client/Ascii.h"

namespace tandrel {

namespace {

constexpr size_t kWidth = 74;
constexpr size_t kGap = 3;  // blanks between the widest left column and its description

// ASCII only: the process locale must not reorder the usage text.
bool ShortNameBefore(const Option* a, const Option* b) {
  return std::lexicographical_compare(a->shortName.begin(), a->shortName.end(),
                                      b->shortName.begin(), b->shortName.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

std::string LeftColumn(const Option& option) {
  std::string column = " -" + option.shortName + ",--" + option.longName;
  if (option.hasValue) column += " <" + option.valueName + ">";
  return column;
}

std::string_view TrimLeft(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

void AppendLine(std::string& out, std::string_view line) {
  const size_t end = line.find_last_not_of(' ');
  out.append(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
  out.push_back('\n');
}

// Writes `head` and `text` as lines of at most kWidth, the later ones
// indented by `indent` blanks. Only blanks past the head count as breaks,
// so that a line never shrinks to its head; a word too long for the room
// left is cut at the width. With no room left at all (a left column
// nearly as wide as the line) the text stays whole rather than loop.
void AppendWrapped(std::string& out, std::string_view head, std::string_view text, size_t indent) {
  std::string line(head);
  line.append(text);
  while (line.size() > kWidth && indent < kWidth) {
    size_t cut = kWidth;
    size_t resume = kWidth;
    for (size_t at = kWidth; at > indent; --at) {
      if (line[at] == ' ') {
        cut = at;
        resume = at + 1;
        break;
      }
    }
    AppendLine(out, std::string_view(line).substr(0, cut));
    const std::string_view rest = TrimLeft(std::string_view(line).substr(resume));
    if (rest.empty()) return;
    std::string next(indent, ' ');
    next.append(rest);
    line.swap(next);
  }
  AppendLine(out, line);
}

}  // namespace

std::string FormatUsage(std::string_view program, const OptionTable& table) {
  std::vector<const Option*> sorted;
  sorted.reserve(table.options().size());
  for (const Option& option : table.options()) sorted.push_back(&option);
  // Stable, so that names differing only in case keep the order of definition.
  std::stable_sort(sorted.begin(), sorted.end(), ShortNameBefore);

  std::vector<std::string> columns;
  columns.reserve(sorted.size());
  size_t widest = 0;
  for (const Option* option : sorted) {
    columns.push_back(LeftColumn(*option));
    widest = std::max(widest, columns.back().size());
  }
  const size_t indent = widest + kGap;
  const std::string indentation(indent, ' ');

  std::string out = "usage: ";
  out.append(program);
  out.push_back('\n');
  for (size_t i = 0; i < sorted.size(); ++i) {
    std::string& head = columns[i];
    head.resize(indent, ' ');
    std::string_view description = sorted[i]->description;
    size_t feed = description.find('\n');
    AppendWrapped(out, head, description.substr(0, feed), indent);
    while (feed != std::string_view::npos) {
      description.remove_prefix(feed + 1);
      feed = description.find('\n');
      // A line feed starts an indented line; one that would leave the line
      // empty is dropped.
      const std::string_view segment = TrimLeft(description.substr(0, feed));
      if (!segment.empty()) AppendWrapped(out, indentation, segment, indent);
    }
  }
  return out;
}

}  // namespace tandrel
