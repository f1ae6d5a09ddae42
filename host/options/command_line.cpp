#include "host/options/command_line.h"

#include <getopt.h>

#include <set>

#ifndef QEX_VERSION
#define QEX_VERSION "unknown"
#endif

namespace qex::host {

namespace {

// getopt_long tells the options apart by a number: an option's short letter where it has one,
// otherwise one above every character.
constexpr int kLongOnlyBase = 256;

int OptionNumber(const OptionForm& form, std::size_t index) {
  return form.shortName != 0 ? static_cast<unsigned char>(form.shortName)
                             : kLongOnlyBase + static_cast<int>(index);
}

std::optional<std::size_t> IndexOfNumber(std::span<const OptionForm> table, int number) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (OptionNumber(table[i], i) == number) return i;
  return std::nullopt;
}

std::string Spelled(const OptionForm& form) {
  return std::string("--") + form.name;
}

// The long options a shortened name could mean, for the refusal of an ambiguous one.
std::string Candidates(std::span<const OptionForm> table, std::string_view typed) {
  std::string list;
  for (const OptionForm& form : table)
    if (std::string_view(form.name).starts_with(typed)) {
      if (!list.empty()) list += ", ";
      list += Spelled(form);
    }
  return list;
}

// Why getopt_long answered '?': a flag given a value, an unknown option, or an ambiguous prefix.
std::string RefusalOfUnknown(std::span<const OptionForm> table, const std::vector<char*>& args,
                             int argc) {
  // optopt names a known option only when a flag was given a value (--help=x); an unknown
  // short option has its letter there, an unknown or ambiguous long one 0.
  if (const auto index = IndexOfNumber(table, optopt); index && optopt != 0)
    return Spelled(table[*index]) + " takes no value";
  // The argument as typed; an unknown letter among others (-headless) is named by them all.
  // getopt_long has moved past an argument whose last letter it read, and stays on one it is
  // still reading.
  std::string_view element = args[static_cast<std::size_t>(optind - 1)];
  if (optopt != 0 && optind < argc &&
      !(element.size() > 1 && element[0] == '-' && element[1] != '-' &&
        element.back() == static_cast<char>(optopt)))
    element = args[static_cast<std::size_t>(optind)];
  const bool cluster = element.size() > 2 && element[1] != '-';
  const std::string typed = optopt != 0 && !cluster
                                ? std::string("-") + static_cast<char>(optopt)
                                : std::string(element.substr(0, element.find('=')));
  if (typed.starts_with("--") && typed.size() > 2) {
    const std::string candidates = Candidates(table, std::string_view(typed).substr(2));
    if (candidates.find(',') != std::string::npos)
      return "ambiguous option '" + typed + "': " + candidates + " (see --help)";
  }
  return "unknown option '" + typed + "' (see --help)";
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, std::span<const OptionForm> table,
                      const OptionHandler& onOption, std::vector<std::string>* operands,
                      std::string* error) {
  // getopt_long reorders the pointers (never the strings), so it gets a copy of the array.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  // A leading ':' makes a missing value its own answer, and no message of getopt's own.
  std::string shortOptions = ":";
  std::vector<option> longOptions;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const OptionForm& form = table[i];
    if (form.shortName != 0) {
      shortOptions += form.shortName;
      if (form.takesValue) shortOptions += ':';
    }
    longOptions.push_back({form.name, form.takesValue ? required_argument : no_argument, nullptr,
                           OptionNumber(form, i)});
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  opterr = 0;
  optind = 0;  // glibc: start afresh, as if for a new program
  std::set<std::size_t> given;
  for (;;) {
    const int number =
        getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (number == -1) break;
    if (number == '?') {
      *error = RefusalOfUnknown(table, args, argc);
      return false;
    }
    const bool missing = number == ':';
    const std::optional<std::size_t> index = IndexOfNumber(table, missing ? optopt : number);
    if (!index) {  // not reached: getopt_long answers only with the numbers it was given
      *error = "the options could not be read";
      return false;
    }
    if (!given.insert(*index).second) {
      *error = Spelled(table[*index]) + " is given twice";
      return false;
    }
    OptionSeen seen{*index, std::nullopt};
    if (!missing && optarg != nullptr) seen.value = std::string_view(optarg);
    if (!onOption(seen, error)) return false;
  }
  operands->clear();
  for (int i = optind; i < argc; ++i) operands->emplace_back(args[static_cast<std::size_t>(i)]);
  return true;
}

std::string VersionText(std::string_view program) {
  return std::string(program) + " (qexintro) " QEX_VERSION "\n";
}

}  // namespace qex::host
