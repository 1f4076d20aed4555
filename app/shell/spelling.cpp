#include "spelling.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QWebEngineProfile>

#include <algorithm>

namespace quillora {
namespace {

// Where the web engine looks, in its order: the variable, then beside the program.
QString dictionaries_dir() {
    const QByteArray set = qgetenv("QTWEBENGINE_DICTIONARIES_PATH");
    if (!set.isEmpty()) return QString::fromLocal8Bit(set);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qtwebengine_dictionaries");
}

}  // namespace

QStringList spelling_languages() {
    QStringList languages;
    const QStringList files = QDir(dictionaries_dir()).entryList({QStringLiteral("*.bdic")}, QDir::Files, QDir::Name);
    for (const QString& file : files) languages << file.chopped(5);
    // The system's language first, then its other regions, then the rest.
    const QString locale = QLocale::system().name();
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    auto rank = [&](const QString& l) { return l == locale ? 0 : l.section(QLatin1Char('_'), 0, 0) == language ? 1 : 2; };
    std::stable_sort(languages.begin(), languages.end(), [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
    // Only the first is checked: with several, a word passes when any of them knows it, and each
    // one costs memory in every page's process.
    if (!languages.isEmpty()) languages = QStringList{languages.front()};
    return languages;
}

void enable_spelling(QWebEngineProfile* profile, const QStringList& languages) {
    if (languages.isEmpty()) return;
    profile->setSpellCheckLanguages(languages);
    profile->setSpellCheckEnabled(true);
}

}  // namespace quillora
