#include "file_manager/listing_parser.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "device_bridge/device_facts.h"
#include "file_manager/device_scripts.h"
#include "file_manager/remote_path.h"
#include "platform/lower_case.h"
#include "platform/text.h"

namespace quorvel {

namespace {

constexpr char kUnitSeparator = '\x1f';
constexpr char kRecordSeparator = '\x1e';

std::string replace_all(std::string_view text, std::string_view from, char to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out += to;
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string extension_of(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "";
  return unicode_lower(name.substr(dot + 1));
}

const char* entry_type_of(std::string_view permissions) {
  if (permissions.empty()) return "other";
  if (permissions.front() == '-') return "file";
  if (permissions.front() == 'd') return "dir";
  return "other";
}

}  // namespace

PathMarkerSplit split_path_marker(std::string_view answer) {
  const std::string_view begin = kPathMarker;
  const std::string_view end = kPathEndMarker;
  const size_t start = answer.find(begin);
  if (start == std::string_view::npos) return {std::nullopt, answer};
  const size_t path_start = start + begin.size();
  const size_t stop = answer.find(end, path_start);
  if (stop == std::string_view::npos) return {std::nullopt, answer};
  PathMarkerSplit split{std::nullopt, answer.substr(stop + end.size())};
  // printf '%s' adds nothing around the path: any white space belongs to it.
  const std::string_view path = answer.substr(path_start, stop - path_start);
  if (!trim_view(path).empty()) split.path = std::string(path);
  return split;
}

std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+') return std::nullopt;
  const std::optional<std::uint64_t> magnitude = parse_unsigned64(text);
  if (!magnitude) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (*magnitude > kMax + 1) return std::nullopt;
    return *magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<FileEntry> parse_listing_record(std::string_view record) {
  std::string_view fields[4];
  size_t count = 0;
  size_t pos = 0;
  while (count < 3) {
    const size_t cut = record.find(kUnitSeparator, pos);
    if (cut == std::string_view::npos) break;
    fields[count++] = record.substr(pos, cut - pos);
    pos = cut + 1;
  }
  if (count < 3) return std::nullopt;
  fields[3] = record.substr(pos);
  if (trim_view(fields[3]).empty()) return std::nullopt;

  FileEntry entry;
  entry.permissions = trim(fields[0]);
  entry.size = parse_unsigned64(trim_view(fields[1])).value_or(0);
  entry.modified = parse_signed_decimal(trim_view(fields[2])).value_or(0);
  entry.full_path = std::string(fields[3]);
  entry.name = entry_name(entry.full_path);
  entry.entry_type = entry_type_of(entry.permissions);
  entry.is_directory = entry.entry_type == "dir";
  if (!entry.is_directory) entry.extension = extension_of(entry.name);
  return entry;
}

std::weak_ordering compare_file_entries(const FileEntry& a, const FileEntry& b) {
  if (a.is_directory != b.is_directory) return a.is_directory ? std::weak_ordering::less : std::weak_ordering::greater;
  const int order = unicode_lower(a.name).compare(unicode_lower(b.name));
  if (order < 0) return std::weak_ordering::less;
  if (order > 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::vector<FileEntry> parse_listing(std::string_view text) {
  std::string expanded;
  if (text.find(kUnitSeparator) == std::string_view::npos && text.find("\\037") != std::string_view::npos) {
    expanded = replace_all(replace_all(text, "\\037", kUnitSeparator), "\\036", kRecordSeparator);
    text = expanded;
  }
  // Without record separators a line is a record (and loses a CR before its
  // line feed); with them, a line feed may belong to a name.
  const bool by_lines = text.find(kRecordSeparator) == std::string_view::npos;
  const char separator = by_lines ? '\n' : kRecordSeparator;

  // One allocation each for a folder of any size.
  const auto records = static_cast<size_t>(std::count(text.begin(), text.end(), separator)) + 1;
  std::vector<FileEntry> entries;
  entries.reserve(records);
  std::unordered_set<std::string_view> seen;
  seen.reserve(records);
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t cut = text.find(separator, pos);
    if (cut == std::string_view::npos) cut = text.size();
    std::string_view piece = trim_start_view(text.substr(pos, cut - pos));
    if (by_lines && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    pos = cut + 1;
    if (piece.empty()) continue;
    std::optional<FileEntry> entry = parse_listing_record(piece);
    if (!entry) continue;
    // The path field is a view of the text, which outlives the set.
    const std::string_view path = piece.substr(piece.size() - entry->full_path.size());
    if (!seen.insert(path).second) continue;
    entries.push_back(std::move(*entry));
  }

  // Each name is lower-cased once, not once per comparison.
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const FileEntry& entry : entries) keys.push_back(unicode_lower(entry.name));
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (entries[a].is_directory != entries[b].is_directory) return entries[a].is_directory;
    return keys[a] < keys[b];
  });
  // Each entry moves to its place along the cycles of the order: a second
  // vector of a large folder's entries would cost as much memory again.
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    FileEntry held = std::move(entries[start]);
    size_t place = start;
    while (order[place] != start) {
      const size_t from = order[place];
      entries[place] = std::move(entries[from]);
      order[place] = place;
      place = from;
    }
    entries[place] = std::move(held);
    order[place] = place;
  }
  return entries;
}

std::optional<std::uint64_t> parse_directory_size(std::string_view answer) {
  const std::string_view trimmed = trim_view(answer);
  if (trimmed == kMissingMarker || trimmed == kDuUnsupportedMarker) return std::nullopt;
  const std::vector<std::string_view> words = split_whitespace(trimmed);
  if (words.empty()) return std::nullopt;
  const std::optional<std::uint64_t> kilobytes = parse_unsigned64(words.front());
  if (!kilobytes) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (*kilobytes > kMax / 1024) return kMax;
  return *kilobytes * 1024;
}

}  // namespace quorvel
