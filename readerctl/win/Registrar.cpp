/*
 * Parses a registration script into a tree of ScriptKey records and applies it to
 * HKEY_CLASSES_ROOT, either creating or deleting keys. Tokens walks the script text and yields
 * braces, equals signs, quoted texts and bare words. ParseKey and ParseBody recurse over that
 * stream: a key takes an optional flag, a name, an optional default value and an optional braced
 * body of val lines and child keys. ParseRegistryScript requires every top-level block to be HKCR
 * and gathers each block's children as root keys. RunRegistryScript parses first, then walks the
 * root keys in order with AddKey or RemoveKey, stopping at the first registry error.
 */
#include "readerctl/win/Registrar.h"

#include <cwctype>

namespace gb::rovex {

namespace {

// Holds only a reference to the script text, so the string passed in must outlive the tokenizer.
// pos_ only moves forward, except when Peek rewinds it.
class Tokens
{
public:
    explicit Tokens(const std::wstring &text)
        : text_(text)
    { }

    // The next token: a punctuation character, a quoted text (without its
    // quotes) or a bare word. Empty at the end. `quoted` says which.
    bool Next(std::wstring *token, bool *quoted)
    {
        // Whitespace between tokens is never part of a token, so layout and line breaks in the
        // script do not matter.
        while (pos_ < text_.size() && std::iswspace(text_[pos_]))
            ++pos_;
        token->clear();
        *quoted = false;
        if (pos_ >= text_.size())
            return false;
        wchar_t c = text_[pos_];
        // A class id as a bare name: {6C1F0A52-...}.
        if (c == L'{' && pos_ + 1 < text_.size() && std::iswxdigit(text_[pos_ + 1])) {
            size_t end = text_.find(L'}', pos_);
            if (end != std::wstring::npos) {
                token->assign(text_, pos_, end + 1 - pos_);
                pos_ = end + 1;
                return true;
            }
        }
        if (c == L'{' || c == L'}' || c == L'=') {
            token->assign(1, c);
            ++pos_;
            return true;
        }
        // Inside quotes a doubled quote stands for one quote, so 'it''s' yields the token it's.
        // The closing quote is consumed but not stored.
        if (c == L'\'') {
            *quoted = true;
            ++pos_;
            while (pos_ < text_.size()) {
                if (text_[pos_] == L'\'') {
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == L'\'') {
                        token->push_back(L'\'');
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    return true;
                }
                token->push_back(text_[pos_++]);
            }
            // Hitting the end inside quotes returns false like the end of input does; callers tell
            // the two apart only by checking Error() afterwards.
            error_ = L"unterminated text";
            return false;
        }
        // A bare word runs until whitespace, a brace, an equals sign or a quote. Because those
        // characters were handled above, the word always has at least one character here.
        while (pos_ < text_.size() && !std::iswspace(text_[pos_]) && text_[pos_] != L'{' &&
               text_[pos_] != L'}' && text_[pos_] != L'=' && text_[pos_] != L'\'')
            token->push_back(text_[pos_++]);
        return true;
    }

    // Only pos_ is restored; an error that Next recorded for unterminated text stays set, which is
    // how ParseBody reports it.
    bool Peek(std::wstring *token, bool *quoted)
    {
        size_t saved = pos_;
        bool ok = Next(token, quoted);
        pos_ = saved;
        return ok;
    }

    const std::wstring &Error() const { return error_; }

private:
    const std::wstring &text_;
    size_t pos_ = 0;
    std::wstring error_;
};

// Keyword test that ignores case, so hkcr and HKCR both match. A quoted token never counts as a
// keyword, so 'val' in quotes is an ordinary name.
bool Is(const std::wstring &token, bool quoted, const wchar_t *word)
{
    return !quoted && _wcsicmp(token.c_str(), word) == 0;
}

// Reads the part after an equals sign. For "= s 'abc'", with the equals sign already taken, value
// becomes abc; any type other than s is rejected.
bool ParseValue(Tokens &tokens, std::wstring *value, std::wstring *error)
{
    std::wstring token;
    bool quoted = false;
    if (!tokens.Next(&token, &quoted) || !Is(token, quoted, L"s")) {
        *error = L"only text values (s '...') are supported";
        return false;
    }
    if (!tokens.Next(&token, &quoted) || !quoted) {
        *error = L"a text value in quotes expected";
        return false;
    }
    *value = token;
    return true;
}

bool ParseBody(Tokens &tokens, ScriptKey *key, std::wstring *error);

bool ParseKey(Tokens &tokens, ScriptKey *key, std::wstring *error)
{
    std::wstring token;
    bool quoted = false;
    // The result is not checked: at the end of input the token is empty, and the test below
    // reports the missing name.
    tokens.Next(&token, &quoted);
    if (Is(token, quoted, L"NoRemove") || Is(token, quoted, L"ForceRemove")) {
        key->flag = Is(token, quoted, L"NoRemove") ? ScriptKey::Flag::NoRemove
                                                   : ScriptKey::Flag::ForceRemove;
        tokens.Next(&token, &quoted);
    }
    // An empty quoted name '' is rejected as well, since only emptiness is tested for quoted
    // tokens.
    if (token.empty() || (!quoted && (token == L"{" || token == L"}" || token == L"="))) {
        *error = L"a key name expected";
        return false;
    }
    key->name = token;
    // Peek, not Next, so a key without a default value leaves the following token for the body
    // check or the caller.
    if (tokens.Peek(&token, &quoted) && !quoted && token == L"=") {
        tokens.Next(&token, &quoted);
        key->hasDefault = true;
        if (!ParseValue(tokens, &key->defaultValue, error))
            return false;
    }
    // The body is optional; a key without braces ends after its name or default value.
    if (tokens.Peek(&token, &quoted) && !quoted && token == L"{") {
        tokens.Next(&token, &quoted);
        return ParseBody(tokens, key, error);
    }
    return true;
}

// After the opening brace, up to and including the closing one.
bool ParseBody(Tokens &tokens, ScriptKey *key, std::wstring *error)
{
    std::wstring token;
    bool quoted = false;
    for (;;) {
        // Peek fails both at end of input and on unterminated text. The tokenizer's message is
        // preferred, otherwise the block simply ran out before its closing brace.
        if (!tokens.Peek(&token, &quoted)) {
            *error = tokens.Error().empty() ? L"missing }" : tokens.Error();
            return false;
        }
        if (!quoted && token == L"}") {
            tokens.Next(&token, &quoted);
            return true;
        }
        // A val line adds a named value to this key. The value name may be quoted or bare, and the
        // equals sign must follow it directly.
        if (Is(token, quoted, L"val")) {
            tokens.Next(&token, &quoted);
            std::wstring name, value;
            if (!tokens.Next(&name, &quoted) || !tokens.Next(&token, &quoted) || token != L"=") {
                *error = L"val Name = s '...' expected";
                return false;
            }
            if (!ParseValue(tokens, &value, error))
                return false;
            key->values.emplace_back(name, value);
            continue;
        }
        // Any other token starts a child key, parsed recursively with its own optional body.
        ScriptKey child;
        if (!ParseKey(tokens, &child, error))
            return false;
        key->children.push_back(std::move(child));
    }
}

// The byte count includes the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes. A null name
// writes the key's default value.
LONG SetText(HKEY key, const wchar_t *name, const std::wstring &value)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The key is created, or opened if it exists; then come its default value, its named values, and
// finally its children. Each step runs only while everything before it succeeded.
LONG AddKey(HKEY parent, const ScriptKey &key)
{
    // ForceRemove clears an existing tree first, so subkeys and values left from earlier
    // registrations do not survive. The result is ignored, so a missing key is fine.
    if (key.flag == ScriptKey::Flag::ForceRemove)
        RegDeleteTreeW(parent, key.name.c_str());
    HKEY h = nullptr;
    LONG rc = RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (key.hasDefault)
        rc = SetText(h, nullptr, key.defaultValue);
    for (size_t i = 0; rc == ERROR_SUCCESS && i < key.values.size(); ++i)
        rc = SetText(h, key.values[i].first.c_str(), key.values[i].second);
    for (size_t i = 0; rc == ERROR_SUCCESS && i < key.children.size(); ++i)
        rc = AddKey(h, key.children[i]);
    // The handle is closed on every path after creation, including when a value or child failed.
    RegCloseKey(h);
    return rc;
}

LONG RemoveKey(HKEY parent, const ScriptKey &key)
{
    // Without NoRemove the key goes with its whole subtree. ERROR_FILE_NOT_FOUND from either call
    // becomes success, so removing a key that is already gone does not fail unregistration.
    if (key.flag != ScriptKey::Flag::NoRemove) {
        LONG rc = RegDeleteTreeW(parent, key.name.c_str());
        if (rc == ERROR_SUCCESS)
            rc = RegDeleteKeyW(parent, key.name.c_str());
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    // A NoRemove key itself stays, but its children are still visited so their own flags decide
    // what is deleted.
    HKEY h = nullptr;
    LONG rc = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &h);
    // A kept key that does not exist has no children to remove.
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    for (size_t i = 0; rc == ERROR_SUCCESS && i < key.children.size(); ++i)
        rc = RemoveKey(h, key.children[i]);
    RegCloseKey(h);
    return rc;
}

} // namespace

bool ParseRegistryScript(const std::wstring &script, std::vector<ScriptKey> *keys,
                         std::wstring *error)
{
    Tokens tokens(script);
    std::wstring token;
    bool quoted = false;
    // The output is cleared first, so on failure it may hold keys from HKCR blocks before the
    // faulty one.
    keys->clear();
    // Several HKCR blocks in a row are allowed; their keys are appended in order.
    while (tokens.Next(&token, &quoted)) {
        if (!Is(token, quoted, L"HKCR")) {
            *error = L"only HKCR is supported, found " + token;
            return false;
        }
        if (!tokens.Next(&token, &quoted) || token != L"{") {
            *error = L"{ expected after HKCR";
            return false;
        }
        // The root record only collects the block's children, and its own name stays empty.
        ScriptKey root;
        if (!ParseBody(tokens, &root, error))
            return false;
        for (auto &key : root.children)
            keys->push_back(std::move(key));
    }
    // The loop also ends when a quoted text is unterminated, so the tokenizer's error must be
    // checked before reporting success.
    if (!tokens.Error().empty()) {
        *error = tokens.Error();
        return false;
    }
    return true;
}

HRESULT RunRegistryScript(const std::wstring &script, bool add)
{
    std::vector<ScriptKey> keys;
    std::wstring error;
    // A parse fault becomes E_UNEXPECTED, and the error text is dropped.
    if (!ParseRegistryScript(script, &keys, &error))
        return E_UNEXPECTED;
    // Keys applied before a failing key stay applied; nothing is rolled back.
    for (const auto &key : keys) {
        LONG rc = add ? AddKey(HKEY_CLASSES_ROOT, key) : RemoveKey(HKEY_CLASSES_ROOT, key);
        if (rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(rc);
    }
    return S_OK;
}

} // namespace gb::rovex
