#pragma once
// Spell checking for the editor's text: the languages of the dictionaries the web engine finds,
// and the profile set up to check them. Pages ask for checking themselves (the `spellcheck`
// attribute), and nothing is checked where a page does not; the engine's own context menu then
// offers the suggestions for a misspelt word.
#include <QStringList>

class QWebEngineProfile;

namespace quillora {

// The dictionaries' languages (file names without ".bdic"), the system locale's first; empty
// when there is none.
QStringList spelling_languages();

// Lets the profile check the given languages; with none it checks nothing.
void enable_spelling(QWebEngineProfile* profile, const QStringList& languages);

}  // namespace quillora
