#include "cli/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <vector>

#include "cli/nearest_word.h"
#include "cli/qt_options.h"
#include "platform/error.h"

namespace virlok::cli {

namespace {

struct CommandName {
    std::string_view name;
    Command command;
};

constexpr std::array<CommandName, 9> CommandNames{{
    {"list", Command::List},
    {"status", Command::Status},
    {"update", Command::Update},
    {"history", Command::History},
    {"central-schema", Command::CentralSchema},
    {"help", Command::Help},
    {"--help", Command::Help},
    {"-h", Command::Help},
    {"--version", Command::Version},
}};

std::optional<Command> commandNamed(std::string_view name) {
    const auto* found = std::find_if(CommandNames.begin(), CommandNames.end(),
                                     [&](const CommandName& entry) { return entry.name == name; });
    if (found == CommandNames.end()) {
        return std::nullopt;
    }
    return found->command;
}

// One bit per command, so that an option's commands fit in one number. A Command value must stay
// below the number of bits in unsigned, or the shift is undefined.
constexpr unsigned bitOf(Command command) {
    return 1U << static_cast<unsigned>(command);
}

struct OwnOption {
    std::string_view name;
    bool takesValue;
    // bitOf each command that takes it.
    unsigned commands;
};

// `--image` is the window's as well.
constexpr std::array<OwnOption, 17> OwnOptions{{
    {"--device", true, bitOf(Command::Status) | bitOf(Command::Update) | bitOf(Command::History)},
    {"--serial", true, bitOf(Command::Status) | bitOf(Command::Update) | bitOf(Command::History)},
    {"--limit", true, bitOf(Command::History)},
    {"--forward", false, bitOf(Command::History)},
    {"--central", false, bitOf(Command::History)},
    {"--station", true, bitOf(Command::History)},
    {"--all", false, bitOf(Command::Update)},
    {"--image", true, bitOf(Command::Update)},
    {"--yes", false, bitOf(Command::Update)},
    {"-y", false, bitOf(Command::Update)},
    {"--force", false, bitOf(Command::Update)},
    {"--allow-older", false, bitOf(Command::Update)},
    {"--allow-unsigned", false, bitOf(Command::Update)},
    {"--watch", false, bitOf(Command::Update)},
    {"--reinstall", false, bitOf(Command::Update)},
    {"--parallel", true, bitOf(Command::Update)},
    {"--json", false,
     bitOf(Command::List) | bitOf(Command::Status) | bitOf(Command::Update) |
         bitOf(Command::History)},
}};

// Looks for the exact name, so a --name=VALUE argument has to go through split() first. The
// pointer leads into the constant table and stays valid; it is null for an unknown name.
const OwnOption* ownOption(std::string_view name) {
    const auto* found = std::find_if(OwnOptions.begin(), OwnOptions.end(),
                                     [&](const OwnOption& option) { return option.name == name; });
    return found == OwnOptions.end() ? nullptr : found;
}

// What a mistyped option is compared with: the options of `command`, or with none (the first
// argument) every option the program or Qt takes there.
std::vector<std::string_view> optionNames(std::optional<Command> command) {
    // --help is not in OwnOptions, because parseOptions() takes it after any command before it
    // looks there.
    std::vector<std::string_view> names{"--help"};
    for (const OwnOption& option : OwnOptions) {
        if (!command || (option.commands & bitOf(*command)) != 0) {
            names.push_back(option.name);
        }
    }
    if (!command) {
        names.emplace_back("--version");
        for (const QtOption& option : qtOptions()) {
            names.push_back(option.name);
        }
    }
    return names;
}

// An argument as `--name=VALUE` splits it.
struct Argument {
    std::string_view name;
    // Absent without an equals sign, but present and empty for --device=, which missingValue()
    // then refuses.
    std::optional<std::string_view> inlineValue;
};

// Cuts at the first equals sign, so --image=a=b gives the value a=b. Arguments with a single dash
// and plain words stay whole. Both parts are views of the argument and must not outlive it.
Argument split(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    if (!argument.starts_with("--") || equals == std::string_view::npos) {
        return {argument, std::nullopt};
    }
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// Why the value an option needs is not there: it is missing, empty, or another option (a
// forgotten value would otherwise take the next option for itself: `--device --yes`).
std::optional<std::string> missingValue(std::string_view name,
                                        std::optional<std::string_view> value) {
    const std::string needed = "Параметру " + std::string(name) + " нужно значение";
    if (!value || value->empty()) {
        return needed;
    }
    // Only two dashes count as another option: a value such as -5 gets through here, and for
    // --limit it is recordCount() that refuses it.
    if (value->starts_with("--")) {
        return needed + ", а за ним идёт параметр " + std::string(*value);
    }
    return std::nullopt;
}

// The value of the option at `index`, which moves past it.
std::string valueOf(const std::vector<std::string>& arguments, std::size_t& index,
                    const Argument& argument) {
    std::optional<std::string_view> value = argument.inlineValue;
    if (!value && index + 1 < arguments.size()) {
        value = arguments[index + 1];
    }
    if (const std::optional<std::string> why = missingValue(argument.name, value)) {
        throw VirlokError(*why);
    }
    // Only a value taken from the next argument moves the index; without this step the caller's
    // loop would meet that value again as a stray argument.
    if (!argument.inlineValue) {
        ++index;
    }
    return std::string(*value);
}

// The serial numbers of `--serial S[,S…]`, each once; an empty one is no serial number.
std::vector<std::string> serialList(std::string_view name, const std::string& value) {
    std::vector<std::string> serials;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        const std::string serial = value.substr(start, comma - start);
        if (serial.empty()) {
            throw VirlokError("Параметру " + std::string(name) +
                              " нужны серийные номера через запятую, без пустых");
        }
        if (std::find(serials.begin(), serials.end(), serial) == serials.end()) {
            serials.push_back(serial);
        }
        if (comma == std::string::npos) {
            return serials;
        }
        start = comma + 1;
    }
}

// A count: a whole number from 1 up.
std::int64_t wholeCount(std::string_view name, const std::string& value) {
    std::int64_t count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc() || end != value.data() + value.size() || count < 1) {
        throw VirlokError("Параметру " + std::string(name) +
                          " нужно целое число не меньше 1, а не " + value);
    }
    return count;
}

std::string unknownOptionText(std::string_view argument, std::optional<Command> command) {
    const std::string_view name = split(argument).name;
    std::string text = "Неизвестный параметр: " + std::string(argument);
    // The guess is made on the name without its value, though the message above shows the argument
    // as typed. The list of names is a temporary, but the result is a copy of one view, whose
    // characters live outside the list.
    if (const auto nearest = nearestOption(name, optionNames(command))) {
        text += "; может быть, " + std::string(*nearest) + "?";
    }
    return text;
}

std::string unknownCommandText(std::string_view word) {
    constexpr std::array<std::string_view, 5> Commands{"list", "status", "update", "history",
                                                       "central-schema"};
    std::string text = "Неизвестная команда: " + std::string(word);
    if (const auto nearest = nearestWord(word, Commands)) {
        text += "; может быть, " + std::string(*nearest) + "?";
    }
    return text;
}

// What is wrong with the argument at `index` of a start without a command, which the window
// does not take.
std::string notTheWindowsText(const std::vector<std::string>& arguments, std::size_t index) {
    const std::string& argument = arguments[index];
    const bool isOption = argument.starts_with('-');
    // A command or a first-place option that comes later, as in --image FILE list, is a matter of
    // order rather than an unknown word. Both callers test the first argument for a command
    // beforehand.
    if (index > 0 && commandNamed(argument)) {
        return isOption ? "Параметр " + argument + " пишется первым"
                        : "Команда " + argument + " пишется первой";
    }
    if (!isOption) {
        return index == 0 ? unknownCommandText(argument) : "Лишний аргумент: " + argument;
    }
    // The program's own option without a command, such as --json alone, is known but misplaced, so
    // it gets this text and not a guess.
    if (ownOption(split(argument).name)) {
        return "Параметр " + argument + " пишется после команды: list, status, update или history";
    }
    return unknownOptionText(argument, std::nullopt);
}

// The window takes `--image FILE` and Qt's own options with their values, nothing else: a
// mistyped option must not open a window that a script then waits on. Returns why the
// arguments are not the window's, or nullopt when they are.
std::optional<std::string> windowArgumentsError(const std::vector<std::string>& arguments) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const Argument argument = split(arguments[index]);
        std::optional<std::string_view> value = argument.inlineValue;
        if (argument.name != "--image") {
            // Qt's table gets the whole argument rather than the split name, since it has its own
            // rules for where a value is written.
            const std::optional<QtOptionUse> qt = qtOptionOf(arguments[index]);
            if (!qt) {
                return notTheWindowsText(arguments, index);
            }
            const bool takesNext =
                qt->option->value == QtValue::Next || qt->option->value == QtValue::NextOrInline;
            // Such an option is complete in itself. One that takes the next argument goes on to
            // the same check as --image, so a forgotten value is reported here too.
            if (qt->inlineValue || !takesNext) {
                continue;
            }
        }
        if (!value && index + 1 < arguments.size()) {
            value = arguments[index + 1];
        }
        if (std::optional<std::string> why = missingValue(argument.name, value)) {
            return why;
        }
        // Steps over the value, so that a file named like a command, as in --image list, is not
        // taken for one.
        if (!argument.inlineValue) {
            ++index;
        }
    }
    return std::nullopt;
}

}  // namespace

// No arguments at all open the window. A mistyped word such as updat counts as a command line, so
// that parseOptions() gets to report it and no window opens.
bool isCommandLine(const std::vector<std::string>& arguments) {
    return !arguments.empty() &&
           (commandNamed(arguments.front()) || windowArgumentsError(arguments));
}

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    if (arguments.empty()) {
        return options;
    }
    const std::optional<Command> command = commandNamed(arguments.front());
    if (!command) {
        throw VirlokError(windowArgumentsError(arguments).value_or(
            "Команда не задана: list, status, update или history"));
    }
    options.command = *command;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& text = arguments[index];
        const Argument argument = split(text);
        if (argument.name == "--help" || argument.name == "-h") {
            options.command = Command::Help;
            return options;
        }
        if (!text.starts_with('-')) {
            throw VirlokError("Лишний аргумент: " + text);
        }
        const OwnOption* option = ownOption(argument.name);
        if (!option) {
            throw VirlokError(unknownOptionText(text, options.command));
        }
        if ((option->commands & bitOf(options.command)) == 0) {
            throw VirlokError("Команда " + arguments.front() + " не принимает параметр " +
                              std::string(argument.name));
        }
        if (!option->takesValue && argument.inlineValue) {
            throw VirlokError("Параметр " + std::string(argument.name) + " не принимает значения");
        }
        if (argument.name == "--device") {
            options.device = valueOf(arguments, index, argument);
        } else if (argument.name == "--serial") {
            options.serial = valueOf(arguments, index, argument);
            if (options.command != Command::History) {
                options.serials = serialList(argument.name, *options.serial);
            }
        } else if (argument.name == "--station") {
            options.station = valueOf(arguments, index, argument);
        } else if (argument.name == "--forward") {
            options.forward = true;
        } else if (argument.name == "--central") {
            options.central = true;
        } else if (argument.name == "--limit") {
            options.limit = wholeCount(argument.name, valueOf(arguments, index, argument));
        } else if (argument.name == "--image") {
            options.image = valueOf(arguments, index, argument);
        } else if (argument.name == "--json") {
            options.json = true;
        } else if (argument.name == "--yes" || argument.name == "-y") {
            options.yes = true;
        } else if (argument.name == "--force") {
            options.force = true;
        } else if (argument.name == "--all") {
            options.all = true;
        } else if (argument.name == "--allow-older") {
            options.allowOlder = true;
        } else if (argument.name == "--allow-unsigned") {
            options.allowUnsigned = true;
        } else if (argument.name == "--watch") {
            options.watch = true;
        } else if (argument.name == "--reinstall") {
            options.reinstall = true;
        } else if (argument.name == "--parallel") {
            options.parallel = wholeCount(argument.name, valueOf(arguments, index, argument));
        }
    }
    if (options.all && options.device) {
        throw VirlokError("--all и --device нельзя задать вместе");
    }
    if (options.serial && options.device) {
        throw VirlokError("--serial и --device нельзя задать вместе");
    }
    if (options.forward && (options.central || options.serial || options.device ||
                            options.station || options.limit > 0 || options.json)) {
        throw VirlokError("--forward задаётся один, без других параметров");
    }
    if (options.station && !options.central) {
        throw VirlokError("--station задаётся вместе с --central");
    }
    if (options.central && options.device) {
        throw VirlokError(
            "--central и --device нельзя задать вместе: центральные записи "
            "ищутся по --serial или --station");
    }
    if (options.watch && options.device) {
        throw VirlokError(
            "--watch и --device нельзя задать вместе: станция берёт каждое "
            "подключённое устройство; выберите их по --serial");
    }
    if (!options.watch && (options.reinstall || options.parallel > 0)) {
        throw VirlokError(std::string(options.reinstall ? "--reinstall" : "--parallel") +
                          " задаётся только вместе с --watch");
    }
    return options;
}

}  // namespace virlok::cli
