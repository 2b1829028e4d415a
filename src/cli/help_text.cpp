#include "cli/options.h"

#include <string_view>

namespace virlok::cli {

namespace {

// PROGRAM stands for the executable's name.
constexpr const char* HelpTemplate = R"(Использование:
  PROGRAM [--image ФАЙЛ] [параметры Qt]
      окно программы
  PROGRAM list [--json]
      подключённые Вирлок-18: узел, серийный номер, прошивка
  PROGRAM status [--device УЗЕЛ] [--json]
      батарея, серийный номер, маркер и версия прошивки
  PROGRAM update [--device УЗЕЛ | --all] [--image ФАЙЛ] [--yes] [--force] [--json]
                 [--allow-older] [--allow-unsigned]
      обновление прошивки
  PROGRAM history [--serial НОМЕР | --device УЗЕЛ] [--limit N] [--json]
      история обновлений, новые первыми
  PROGRAM history --central [--serial НОМЕР] [--station ИМЯ] [--limit N] [--json]
      записи центрального сервера (всех станций, с правами роли), новые первыми
  PROGRAM history --forward
      переслать ждущие записи на центральный сервер сейчас (для таймера или cron)
  PROGRAM central-schema
      схема центрального сервера (SQL) для его администратора
  PROGRAM --help | --version
      эта справка; версия программы и образ прошивки, который она отправит

Параметры:
  --device УЗЕЛ   устройство по его узлу (как его показывает list), например /dev/hidraw3
  --all           обновить все подключённые Вирлок-18 одновременно
  --image ФАЙЛ    образ прошивки из файла (обычный файл ровно 114688 байт)
  --yes, -y       не спрашивать подтверждения
  --force         обновлять и при батарее ниже 3600 мВ или не прочитанной
  --allow-older   записать подписанный образ старше прошивки устройства (или версии,
                  которую с ней не сравнить)
  --allow-unsigned  записать файл образа без проверенной подписи (для сборок разработчика;
                  об этом сказано в stderr и в истории)
  --serial НОМЕР  записи истории одного серийного номера
  --limit N       не больше N записей истории
  --central       записи центрального сервера вместо записей этой станции
  --station ИМЯ   записи центрального сервера одной станции
  --forward       переслать ждущие записи; код 0, когда не ждёт ни одна, иначе 1
  --json          вывод для сценариев: по одному объекту JSON в строке, ключи на английском;
                  у update по объекту на устройство в конце его обновления

Образ прошивки: файл из --image; иначе встроенный в программу; иначе
/usr/local/share/virlok-updater/firmware.bin, затем /usr/share/virlok-updater/firmware.bin.
Заглушку сборки без образа получают только имитированные устройства.
Файл образа записывается, только если рядом лежит его подпись minisign ФАЙЛ.minisig
ключом из доверенных (встроенных в программу и /etc/virlok-updater/trusted-keys/*.pub,
в Windows %ProgramData%\virlok-updater\trusted-keys), не отозванным
(/etc/virlok-updater/revoked-keys), и подписанное описание называет model=18,
version= и size=114688. Отказы: unsigned, bad-signature, untrusted-key, revoked-key,
other-model, older-version (код 4).

Ctrl-C, SIGTERM или SIGHUP останавливает обновление между двумя блоками; устройство
остаётся с маркером 0x88 и ждёт полного обновления. Закрытый канал вывода обновления
не прерывает.

Каждое обновление и каждый отказ записываются в историю:
$XDG_STATE_HOME/virlok-updater/history.sqlite (по умолчанию ~/.local/state/...),
в Windows %LOCALAPPDATA%\virlok-updater\history.sqlite. Запись без конца (interrupted)
оставляет обновление, прерванное сбоем, снятием процесса или отключением питания.

Центральный сервер PostgreSQL (выключен, пока не настроен): строка подключения libpq
или service=ИМЯ в $XDG_CONFIG_HOME/virlok-updater/central.conf, иначе в
/etc/virlok-updater/central.conf; у демонстрации demo-central.conf рядом. Пароль не
пишется в настройку: его дают ~/.pgpass или PGPASSFILE (или сертификат клиента).
К узлу не на этом компьютере программа подключается только с sslmode=verify-full.
Каждая запись пересылается в фоне ровно один раз; обновление сети не ждёт.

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

// Puts the name in place of each PROGRAM, however many the template has; the template itself stays
// as it is, since the work is done on a copy.
std::string helpText(const std::string& program) {
    std::string text = HelpTemplate;
    const std::string_view placeholder = "PROGRAM";
    // The search resumes behind the inserted name: with the 14 characters of virlok-updater put in
    // at 50, it goes on from 64. A name that itself contains PROGRAM is therefore not replaced
    // again, which would never end.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + program.size())) {
        // Seven letters give way to a name of any length and the rest of the text shifts, hence
        // the step by program.size() rather than by the placeholder's length.
        text.replace(at, placeholder.size(), program);
    }
    return text;
}

}  // namespace virlok::cli
