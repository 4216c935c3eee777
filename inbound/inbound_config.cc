#include "inbound/inbound_config.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>

#include "lib/line_reader.h"
#include "lib/text_util.h"
#include "platform/file_lookup.h"
#include "platform/text_out.h"

namespace {

std::string upper_copy(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The text after the first space, or after the first tab when there is no
// space, trimmed; "" when the line has neither.
std::string_view value_after_keyword(std::string_view text) {
  std::size_t cut = text.find(' ');
  if (cut == std::string_view::npos) cut = text.find('\t');
  if (cut == std::string_view::npos) return {};
  return trim(text.substr(cut + 1));
}

int add_link(std::string_view value, InboundConfig& config) {
  FullAddr addr{};
  std::string_view rest = value;
  const std::size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    addr.zone = parse_u16(value.substr(0, colon));
    rest = value.substr(colon + 1);
  } else {
    addr.zone = 2;
  }
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return CFG_BAD_ADDRESS;
  addr.net = parse_u16(rest.substr(0, slash));
  const std::string_view after = rest.substr(slash + 1);
  const std::size_t dot = after.find('.');
  if (dot != std::string_view::npos) {
    addr.node = parse_u16(after.substr(0, dot));
    addr.point = parse_u16(after.substr(dot + 1));
  } else {
    addr.node = parse_u16(after);
    addr.point = 0;
  }
  const bool known = std::find(config.links.begin(), config.links.end(),
                               addr) != config.links.end();
  if (!known) config.links.push_back(addr);
  return CFG_OK;
}

// The directory as written, with the separator the platform's paths need.
void set_directory(std::string_view value, std::string& dir) {
  // An empty value keeps what an earlier line set.
  if (value.empty()) return;
  dir.assign(value);
  if (dir.back() != '/') dir.push_back('/');
}

// `value` is the text after the keyword as written; the tag and the base are
// compared upper-cased, the base is kept as written too for naming files.
int add_area(std::string_view value, InboundConfig& config,
             std::string& detail) {
  std::size_t cut = value.find(' ');
  if (cut == std::string_view::npos) cut = value.find('\t');
  const std::string_view tag =
      trim(cut == std::string_view::npos ? value : value.substr(0, cut));
  const std::string_view base_written = cut == std::string_view::npos
                                            ? std::string_view{}
                                            : trim(value.substr(cut + 1));
  if (tag.empty() || base_written.empty()) return CFG_BAD_AREA;
  EchoArea area;
  area.tag = upper_copy(tag);
  area.base = upper_copy(base_written);
  area.base_path.assign(base_written);
  for (const EchoArea& earlier : config.areas) {
    if (earlier.tag == area.tag) {
      detail = area.tag;
      return CFG_DUPLICATE_TAG;
    }
    if (earlier.base == area.base) {
      detail = area.base;
      return CFG_DUPLICATE_BASE;
    }
  }
  config.areas.push_back(std::move(area));
  return CFG_OK;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

int apply_config_line(std::string_view line, InboundConfig& config,
                      std::string& detail) {
  if (!line.empty() && line.front() == ';') return CFG_OK;
  if (line.size() > CONFIG_LINE_MAX) {
    detail.assign(line);
    return CFG_LONG_LINE;
  }
  const std::string upper = upper_copy(line);
  // Values are cut from the line as written; upper-casing keeps every byte
  // in its place, so the keyword test on the copy holds for the original.
  const std::string_view value = value_after_keyword(line);
  try {
    if (starts_with(upper, "LINK")) return add_link(value, config);
    if (starts_with(upper, "NETFILE")) {
      set_directory(value, config.packet_dir);
      return CFG_OK;
    }
    if (starts_with(upper, "TEMPFILE")) {
      set_directory(value, config.temp_dir);
      return CFG_OK;
    }
    if (starts_with(upper, "LOGFILE")) {
      config.log_path.assign(value);
      return CFG_OK;
    }
    if (starts_with(upper, "ECHOAREA")) return add_area(value, config, detail);
    // Newer switches: "off" turns them off, anything else on; the last line
    // counts. An older configuration has neither and keeps the old ways.
    if (starts_with(upper, "BUNDLES")) {
      config.bundles = !equal_ignoring_case(value, "OFF");
      return CFG_OK;
    }
    if (starts_with(upper, "LEDGER")) {
      config.ledger = !equal_ignoring_case(value, "OFF");
      return CFG_OK;
    }
  } catch (const std::bad_alloc&) {
    return CFG_NO_MEMORY;
  }
  return CFG_OK;  // blank, indented or unknown lines are ignored
}

namespace {

void report(int result, const std::string& file_name,
            const std::string& detail) {
  TextOut& err = text_stderr();
  switch (result) {
    case CFG_CANNOT_OPEN:
      err.print("Ошибка при открытии файла конфигурации\n%s\n",
                file_name.c_str());
      break;
    case CFG_LONG_LINE:
      err.print("Длинная строка в файле конфигурации\n%s\n", detail.c_str());
      break;
    case CFG_BAD_ADDRESS:
      err.write("Ошибка при задании адреса в файле конфигурации!\n");
      break;
    case CFG_NO_MEMORY:
      err.write("Недостаточно свободной памяти!\n");
      break;
    case CFG_BAD_AREA:
      err.write("Ошибка при задании эхо-области в файле конфигурации!\n");
      break;
    case CFG_DUPLICATE_TAG:
      err.print("Повторное определение тега %s в файле конфигурации!",
                detail.c_str());
      break;
    case CFG_DUPLICATE_BASE:
      err.print("Повторное определение файла %s в файле конфигурации!",
                detail.c_str());
      break;
    case CFG_LOG_NOT_OPENED:
      err.write("$ Ошибка при открытии протокола!\n");
      break;
    case CFG_NO_LINKS:
      err.write("В файле конфигурации не задано ни одного линка!\n");
      break;
    case CFG_READ_ERROR:
      err.print("$ Ошибка при чтении файла %s!\n", file_name.c_str());
      break;
    case CFG_NO_AREAS:
      err.write("В файле конфигурации не задано ни одной эхо-области линка!\n");
      break;
  }
  err.flush();
}

int read_lines(const std::string& file_name, InboundConfig& config,
               std::string& detail) {
  LineReader reader;
  if (reader_open(file_name, nullptr, LR_AUTO_SIZE, reader) != LR_OK) {
    reader_close(reader);
    return CFG_CANNOT_OPEN;
  }
  // A freshly opened reader stands on line 0 already; rewinding keeps it.
  if (reader_rewind(reader) != LR_OK) {
    reader_close(reader);
    return CFG_CANNOT_OPEN;
  }
  int step = LR_OK;
  do {
    const int result = apply_config_line(reader_line(reader), config, detail);
    if (result != CFG_OK) {
      reader_close(reader);
      return result;
    }
    step = reader_next(reader);
  } while (step == LR_OK);
  reader_close(reader);
  // Anything but the end of the file leaves the settings half read; running
  // on them would collect the wrong areas or links.
  return step == LR_END_OF_FILE ? CFG_OK : CFG_READ_ERROR;
}

}  // namespace

int read_config(const std::string& file_name, InboundConfig& config,
                std::FILE*& log) {
  log = nullptr;
  std::string detail;
  int result = read_lines(file_name, config, detail);
  if (result == CFG_OK && !config.log_path.empty()) {
    // An existing log is appended to in whatever case it is spelt.
    const std::optional<std::string> existing = find_existing(config.log_path);
    const std::string path =
        existing ? *existing : path_for_create(config.log_path);
    log = std::fopen(path.c_str(), "a");
    if (log == nullptr) result = CFG_LOG_NOT_OPENED;
  }
  if (result == CFG_OK && config.links.empty()) result = CFG_NO_LINKS;
  if (result == CFG_OK && config.areas.empty()) result = CFG_NO_AREAS;
  if (result == CFG_OK) return CFG_OK;
  if (log != nullptr) std::fclose(log);
  log = nullptr;
  config = InboundConfig{};
  report(result, file_name, detail);
  return result;
}
