// Says where Qt would look for its plugins in the folder it is run from: the installer's test
// runs it from the installed program's folder, beside the program's Qt and its qt.conf.

#include <QCoreApplication>
#include <QLibraryInfo>
#include <cstdio>

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    std::printf("prefix %s\n", qUtf8Printable(QLibraryInfo::path(QLibraryInfo::PrefixPath)));
    std::printf("plugins %s\n", qUtf8Printable(QLibraryInfo::path(QLibraryInfo::PluginsPath)));
    return 0;
}
