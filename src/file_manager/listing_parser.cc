#include "file_manager/listing_parser.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "file_manager/device_scripts.h"
#include "file_manager/remote_path.h"
#include "platform/lower_case.h"
#include "platform/text.h"

namespace quorvel {

namespace {

constexpr char kUnitSeparator = '\x1f';
constexpr char kRecordSeparator = '\x1e';
constexpr std::string_view kLiteralUnitSeparator = "\\037";
constexpr std::string_view kLiteralRecordSeparator = "\\036";
// Longer fields than this are no stat fields ("%A" is ten characters, the
// numbers at most twenty).
constexpr size_t kMaxFieldLength = 64;

// The length of the unit separator, in either form, that ends at `end`; 0
// when there is none.
size_t unit_separator_before(std::string_view text, size_t end) {
  if (end >= 1 && text[end - 1] == kUnitSeparator) return 1;
  if (end >= kLiteralUnitSeparator.size() &&
      text.substr(end - kLiteralUnitSeparator.size(), kLiteralUnitSeparator.size()) == kLiteralUnitSeparator) {
    return kLiteralUnitSeparator.size();
  }
  return 0;
}

// True where a record may begin: at the start, after a line feed, after a
// record separator in either form.
bool record_may_begin_at(std::string_view text, size_t pos) {
  if (pos == 0) return true;
  const char before = text[pos - 1];
  if (before == '\n' || before == kRecordSeparator) return true;
  return pos >= kLiteralRecordSeparator.size() &&
         text.substr(pos - kLiteralRecordSeparator.size(), kLiteralRecordSeparator.size()) == kLiteralRecordSeparator;
}

// The "%A", "%s" and "%Y" fields of a record whose path begins at `path`.
struct StatHeader {
  size_t begin = 0;
  std::string_view permissions;
  std::string_view size;
  std::string_view modified;
};

// The three fields that end, each with its unit separator, right before
// `path`, read backwards: the device prints them, so none holds a separator,
// a line end or a "/", and the first begins a record.
std::optional<StatHeader> header_before(std::string_view text, size_t path) {
  std::string_view fields[3];
  size_t end = path;
  for (int field = 2; field >= 0; --field) {
    const size_t separator = unit_separator_before(text, end);
    if (separator == 0) return std::nullopt;
    end -= separator;
    size_t begin = end;
    while (true) {
      if (field == 0 && record_may_begin_at(text, begin)) break;
      if (unit_separator_before(text, begin) != 0) {
        if (field == 0) return std::nullopt;
        break;
      }
      if (begin == 0 || end - begin >= kMaxFieldLength) return std::nullopt;
      const char c = text[begin - 1];
      if (c == '\n' || c == kRecordSeparator || c == kUnitSeparator || c == '/' || c == '\\') return std::nullopt;
      --begin;
    }
    fields[field] = text.substr(begin, end - begin);
    end = begin;
  }
  return StatHeader{end, fields[0], fields[1], fields[2]};
}

// Where the last record separator, in either form, begins in the text; npos
// when it has none.
size_t last_record_separator(std::string_view text) {
  const size_t character = text.rfind(kRecordSeparator);
  const size_t literal = text.rfind(kLiteralRecordSeparator);
  if (character == std::string_view::npos) return literal;
  if (literal == std::string_view::npos) return character;
  return std::max(character, literal);
}

// The name of a record from the text between its path's folder prefix and
// the next record; none when the record is cut off or holds more than a name.
std::optional<std::string_view> record_name(std::string_view tail, bool by_lines) {
  // A "/" begins text of no record of this folder (a record that did not
  // fit): what comes before it may still end a name.
  std::string_view name = tail.substr(0, tail.find('/'));
  if (by_lines) {
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    if (name.find('\n') != std::string_view::npos) return std::nullopt;
  } else {
    // What follows the separator is a line feed, or text of no record.
    const size_t separator = last_record_separator(name);
    if (separator == std::string_view::npos) return std::nullopt;
    name = name.substr(0, separator);
  }
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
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

// `name` is the record's one component: the folder's path plus it is
// `full_path`, so it is the name as it stands (backslashes, blanks and line
// feeds included).
FileEntry entry_from(const StatHeader& header, std::string_view full_path, std::string_view name) {
  FileEntry entry;
  entry.permissions = trim(header.permissions);
  entry.size = parse_unsigned64(trim_view(header.size)).value_or(0);
  entry.modified = parse_signed_decimal(trim_view(header.modified)).value_or(0);
  if (is_valid_utf8(full_path)) {
    entry.full_path = std::string(full_path);
    entry.name = std::string(name);
  } else {
    entry.full_path = undecodable_path_text(full_path);
    entry.name = decode_utf8_lossy(name);
  }
  entry.entry_type = entry_type_of(entry.permissions);
  entry.is_directory = entry.entry_type == "dir";
  if (!entry.is_directory) entry.extension = extension_of(entry.name);
  return entry;
}

}  // namespace

PathMarkerSplit split_path_marker(std::string_view answer, std::string_view requested) {
  const std::string_view begin = kPathMarker;
  const std::string_view end = kPathEndMarker;
  const size_t start = answer.find(begin);
  if (start == std::string_view::npos) return {std::nullopt, answer};
  const std::string_view printed = answer.substr(start + begin.size());
  // The targets of a "/sdcard" path begin differently ("/sdcard",
  // "/storage/e", "/storage/s"), so at most one of them fits.
  for (std::string& target : mapped_targets(requested)) {
    if (printed.size() >= target.size() + end.size() && printed.substr(0, target.size()) == target &&
        printed.substr(target.size(), end.size()) == end) {
      const std::string_view rest = printed.substr(target.size() + end.size());
      return {std::move(target), rest};
    }
  }
  return {std::nullopt, answer};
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

std::weak_ordering compare_file_entries(const FileEntry& a, const FileEntry& b) {
  if (a.is_directory != b.is_directory) return a.is_directory ? std::weak_ordering::less : std::weak_ordering::greater;
  const int order = unicode_lower(a.name).compare(unicode_lower(b.name));
  if (order < 0) return std::weak_ordering::less;
  if (order > 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::vector<FileEntry> parse_listing(std::string_view text, std::string_view folder) {
  // Both stat attempts failed after printing some records.
  if (ends_with(text, kListUnsupportedMarker)) text.remove_suffix(std::string_view(kListUnsupportedMarker).size());
  const std::string prefix = join_remote_path(folder, "");

  // Where each record's path begins, and its fields.
  struct Found {
    StatHeader header;
    size_t name_begin;
  };
  std::vector<Found> found;
  found.reserve(text.size() / (prefix.size() + 32) + 1);
  for (size_t hit = text.find(prefix); hit != std::string_view::npos; hit = text.find(prefix, hit + 1)) {
    if (std::optional<StatHeader> header = header_before(text, hit)) found.push_back({*header, hit + prefix.size()});
  }

  // Without record separators in either form a line is a record (and loses
  // a CR before its line feed); with them, a line feed may belong to a name.
  const bool by_lines = text.find(kRecordSeparator) == std::string_view::npos &&
                        text.find(kLiteralRecordSeparator) == std::string_view::npos;
  std::vector<FileEntry> entries;
  entries.reserve(found.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(found.size());
  std::string full_path = prefix;
  for (size_t i = 0; i < found.size(); ++i) {
    const size_t next = i + 1 < found.size() ? found[i + 1].header.begin : text.size();
    if (next < found[i].name_begin) continue;
    const std::optional<std::string_view> name =
        record_name(text.substr(found[i].name_begin, next - found[i].name_begin), by_lines);
    if (!name || !seen.insert(*name).second) continue;
    full_path.resize(prefix.size());
    full_path.append(*name);
    entries.push_back(entry_from(found[i].header, full_path, *name));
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

std::optional<FileEntry> parse_properties_record(std::string_view text, std::string_view target) {
  if (target.empty()) return std::nullopt;
  for (size_t hit = text.find(target); hit != std::string_view::npos; hit = text.find(target, hit + 1)) {
    const std::optional<StatHeader> header = header_before(text, hit);
    if (!header) continue;
    // The path ends the record: a record separator, a line end or the end.
    const std::string_view after = text.substr(hit + target.size());
    if (!after.empty() && after.front() != kRecordSeparator && after.front() != '\n' && after.front() != '\r' &&
        !starts_with(after, kLiteralRecordSeparator)) {
      continue;
    }
    return entry_from(*header, target, properties_name(target));
  }
  return std::nullopt;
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

std::optional<std::string_view> listing_records(std::string_view rest) {
  // Bytes, not necessarily UTF-8: only line ends are dropped around the marker.
  const auto without_line_ends = [](std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
  };
  std::string_view records = without_line_ends(rest);
  if (!ends_with(records, kAnswerEndMarker)) return std::nullopt;
  records.remove_suffix(std::string_view(kAnswerEndMarker).size());
  // stat may end each record with a line feed as well.
  const std::string_view last = without_line_ends(records);
  if (last.empty() || last.back() == kRecordSeparator || ends_with(last, kLiteralRecordSeparator)) return records;
  // Records read a line each (a stat that ends none with a separator).
  const bool has_separators =
      records.find(kRecordSeparator) != std::string_view::npos || contains(records, kLiteralRecordSeparator);
  if (last.size() < records.size() && !has_separators) return records;
  return std::nullopt;
}

std::optional<std::string_view> whole_directory_size_answer(std::string_view answer) {
  const std::string_view trimmed = trim_view(answer);
  if (trimmed == kMissingMarker || trimmed == kDuUnsupportedMarker) return trimmed;
  if (!ends_with(trimmed, kAnswerEndMarker)) return std::nullopt;
  return trimmed.substr(0, trimmed.size() - std::string_view(kAnswerEndMarker).size());
}

}  // namespace quorvel
