#include "cli/options.h"

#include <algorithm>
#include <array>
#include <string_view>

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

}  // namespace

bool isCommandLine(const std::vector<std::string>& arguments) {
    return !arguments.empty() && commandNamed(arguments.front()).has_value();
}

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    if (arguments.empty()) {
        return options;
    }
    const std::optional<Command> command = commandNamed(arguments.front());
    if (!command) {
        throw VirlokError("Неизвестная команда: " + arguments.front());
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

const char* helpText() {
    return R"(Использование:
  virlok-updater                      окно программы
  virlok-updater list [--json]        подключённые Вирлок-18: узел, серийный номер, прошивка
  virlok-updater status [--device УЗЕЛ] [--json]
                                      батарея, серийный номер, маркер и версия прошивки
  virlok-updater update [--device УЗЕЛ | --all] [--image ФАЙЛ] [--yes] [--force]
                                      обновление прошивки
  virlok-updater --help | --version

Параметры:
  --device УЗЕЛ   устройство по его узлу (как его показывает list), например /dev/hidraw3
  --all           обновить все подключённые Вирлок-18 одновременно
  --image ФАЙЛ    образ прошивки из файла (ровно 114688 байт) вместо встроенного
  --yes, -y       не спрашивать подтверждения
  --force         обновлять и при батарее ниже 3600 мВ
  --json          вывод для сценариев: по одному объекту JSON в строке, ключи на английском

Ctrl-C или SIGTERM останавливает обновление между двумя блоками; устройство остаётся
с маркером 0x88 и ждёт полного обновления.

Коды завершения:
  0   успешно
  1   другой сбой (устройство перестало отвечать, не записан маркер прошивки)
  2   устройство не найдено
  3   нет доступа к устройству (правило udev 70-virlok.rules)
  4   образ прошивки отклонён
  5   сбой очистки
  6   сбой записи блока
  7   прервано (Ctrl-C, SIGTERM)
  8   программа уже запущена (окно или другая командная строка) или устройство занято
      другой программой
  9   батарея разряжена (ниже 3600 мВ), обновление не начато
  10  обновление не подтверждено
  64  неверные аргументы
С --all код первого устройства, обновление которого не удалось, иначе 0.
)";
}

}  // namespace virlok::cli
