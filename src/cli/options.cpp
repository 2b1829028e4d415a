#include "cli/options.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace virlok::cli {

namespace {

struct CommandName {
    std::string_view name;
    Command command;
};

constexpr std::array<CommandName, 7> CommandNames{{
    {"list", Command::List},
    {"status", Command::Status},
    {"update", Command::Update},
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

constexpr std::array<Command, 3> AllCommands{Command::List, Command::Status, Command::Update};

// Edits (insertion, deletion, change, swap of two neighbours) that make one word the other.
std::size_t editDistance(std::string_view from, std::string_view to) {
    std::vector<std::vector<std::size_t>> d(from.size() + 1,
                                            std::vector<std::size_t>(to.size() + 1));
    for (std::size_t i = 0; i <= from.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= to.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[from.size()][to.size()];
}

// The command a mistyped word most likely meant, when one is near enough to be a guess.
std::optional<std::string_view> nearestCommand(std::string_view word) {
    constexpr std::size_t NearEnough = 2;
    std::optional<std::string_view> nearest;
    std::size_t best = NearEnough + 1;
    for (const CommandName& entry : CommandNames) {
        if (entry.name.starts_with('-')) {
            continue;
        }
        const std::size_t distance = editDistance(word, entry.name);
        if (distance < best && distance < entry.name.size()) {
            best = distance;
            nearest = entry.name;
        }
    }
    return nearest;
}

bool takes(Command command, std::string_view option) {
    if (option == "--device") {
        return command == Command::Status || command == Command::Update;
    }
    if (option == "--json") {
        return command == Command::Status || command == Command::List;
    }
    return command == Command::Update &&
           (option == "--image" || option == "--yes" || option == "-y" || option == "--force" ||
            option == "--all");
}

// Takes `--name VALUE` and `--name=VALUE`.
std::string valueOf(const std::vector<std::string>& arguments, std::size_t& index,
                    std::string_view name, std::string_view inline_value, bool hasInline) {
    if (hasInline) {
        return std::string(inline_value);
    }
    if (index + 1 >= arguments.size()) {
        throw VirlokError("Параметру " + std::string(name) + " нужно значение");
    }
    return arguments[++index];
}

// `--image` is the window's as well.
bool isCommandOption(std::string_view argument) {
    const std::string_view name = argument.substr(0, argument.find('='));
    return name != "--image" && std::any_of(AllCommands.begin(), AllCommands.end(),
                                            [&](Command command) { return takes(command, name); });
}

std::string unknownCommandText(const std::string& argument) {
    if (argument.starts_with('-')) {
        return "Параметр " + argument + " пишется после команды: list, status или update";
    }
    std::string text = "Неизвестная команда: " + argument;
    if (const std::optional<std::string_view> nearest = nearestCommand(argument)) {
        text += "; может быть, " + std::string(*nearest) + "?";
    }
    return text;
}

// PROGRAM stands for the executable's name.
constexpr const char* HelpTemplate = R"(Использование:
  PROGRAM [--image ФАЙЛ] [параметры Qt]
      окно программы
  PROGRAM list [--json]
      подключённые Вирлок-18: узел, серийный номер, прошивка
  PROGRAM status [--device УЗЕЛ] [--json]
      батарея, серийный номер, маркер и версия прошивки
  PROGRAM update [--device УЗЕЛ | --all] [--image ФАЙЛ] [--yes] [--force]
      обновление прошивки
  PROGRAM --help | --version
      эта справка; версия программы и образ прошивки, который она отправит

Параметры:
  --device УЗЕЛ   устройство по его узлу (как его показывает list), например /dev/hidraw3
  --all           обновить все подключённые Вирлок-18 одновременно
  --image ФАЙЛ    образ прошивки из файла (обычный файл ровно 114688 байт)
  --yes, -y       не спрашивать подтверждения
  --force         обновлять и при батарее ниже 3600 мВ или не прочитанной
  --json          вывод для сценариев: по одному объекту JSON в строке, ключи на английском

Образ прошивки: файл из --image; иначе встроенный в программу; иначе
/usr/local/share/virlok-updater/firmware.bin, затем /usr/share/virlok-updater/firmware.bin.
Заглушку сборки без образа получают только имитированные устройства.

Ctrl-C, SIGTERM или SIGHUP останавливает обновление между двумя блоками; устройство
остаётся с маркером 0x88 и ждёт полного обновления. Закрытый канал вывода обновления
не прерывает.

Коды завершения:
  0   успешно
  1   другой сбой (устройство перестало отвечать, не записан маркер прошивки)
  2   устройство не найдено
  3   нет доступа к устройству (правило udev 70-virlok.rules)
  4   образ прошивки отклонён
  5   сбой очистки
  6   сбой записи блока
  7   прервано (Ctrl-C, SIGTERM, SIGHUP)
  8   программа уже запущена (окно или другая командная строка) или устройство занято
      другой программой
  9   батарея разряжена (ниже 3600 мВ) или не прочитана, обновление не начато
  10  обновление не подтверждено
  64  неверные аргументы
С --all код первого устройства, обновление которого не удалось, иначе 0.
)";

}  // namespace

bool isCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return false;
    }
    const std::string& first = arguments.front();
    // The window takes no word of its own, and the command line's options mean nothing to it:
    // either is a mistyped command, for the command line to refuse.
    return commandNamed(first) || !first.starts_with('-') || isCommandOption(first);
}

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    if (arguments.empty()) {
        return options;
    }
    const std::optional<Command> command = commandNamed(arguments.front());
    if (!command) {
        throw VirlokError(unknownCommandText(arguments.front()));
    }
    options.command = *command;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        const std::size_t equals = argument.find('=');
        const bool hasInline = argument.starts_with("--") && equals != std::string::npos;
        const std::string name = hasInline ? argument.substr(0, equals) : argument;
        const std::string_view inlineValue =
            hasInline ? std::string_view(argument).substr(equals + 1) : std::string_view();
        if (name == "--help" || name == "-h") {
            options.command = Command::Help;
            return options;
        }
        if (!takes(options.command, name)) {
            throw VirlokError("Неизвестный параметр: " + argument);
        }
        if (name == "--device") {
            options.device = valueOf(arguments, index, name, inlineValue, hasInline);
        } else if (name == "--image") {
            options.image = valueOf(arguments, index, name, inlineValue, hasInline);
        } else if (hasInline) {
            throw VirlokError("Параметр " + name + " не принимает значения");
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--yes" || name == "-y") {
            options.yes = true;
        } else if (name == "--force") {
            options.force = true;
        } else if (name == "--all") {
            options.all = true;
        }
    }
    if (options.all && options.device) {
        throw VirlokError("--all и --device нельзя задать вместе");
    }
    return options;
}

std::string helpText(const std::string& program) {
    std::string text = HelpTemplate;
    const std::string_view placeholder = "PROGRAM";
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + program.size())) {
        text.replace(at, placeholder.size(), program);
    }
    return text;
}

}  // namespace virlok::cli
