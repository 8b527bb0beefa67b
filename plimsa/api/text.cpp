// Text to atoms: the one reader of script lines and attribute-attribute texts.
#include "internal.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Compares with fixed characters, so the locale plays no part and the bytes of multi-byte UTF-8
// characters count as word text.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips digits from p; returns how many.
size_t skip_digits(const char *&p) {
  size_t n = 0;
  while (is_digit(*p)) {
    ++p;
    ++n;
  }
  return n;
}

// At least one digit must follow the optional sign, and nothing may follow the digits: "-12"
// passes, "+" and "12a" do not.
bool is_integer(const char *p) {
  if (*p == '+' || *p == '-') ++p;
  return skip_digits(p) > 0 && *p == '\0';
}

// Digits with a point or an exponent (or both).
bool is_decimal(const char *p) {
  if (*p == '+' || *p == '-') ++p;
  size_t whole = skip_digits(p);
  bool point = false;
  size_t fraction = 0;
  if (*p == '.') {
    point = true;
    ++p;
    fraction = skip_digits(p);
  }
  // One digit on either side of the point is enough, so "1." and ".5" pass while "." and "-.e3"
  // stay words.
  if (whole == 0 && fraction == 0) return false;
  bool exponent = false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (skip_digits(p) == 0) return false;
    exponent = true;
  }
  // Plain "12" ends here with neither point nor exponent and is left to is_integer. "inf", "nan"
  // and hex forms fail earlier, so strtod is not given them.
  return *p == '\0' && (point || exponent);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte an escape inside quotes stands for, moving p past it: \" \\ \n
// \r \t and \xHH. -1, p unmoved, for a backslash that starts none of them:
// it is kept, so Windows names such as "C:\Music\a.mp3" survive.
int escaped_byte(const char *&p) {
  int byte = -1;
  size_t length = 2;
  switch (p[1]) {
    case '"':
    case '\\':
      byte = static_cast<unsigned char>(p[1]);
      break;
    case 'n':
      byte = '\n';
      break;
    case 'r':
      byte = '\r';
      break;
    case 't':
      byte = '\t';
      break;
    case 'x':
      // The && stops at the first non-hex character, so a text ending right after \x is not read
      // past its terminator. \x41 gives 4 * 16 + 1 = 65.
      if (hex_digit(p[2]) >= 0 && hex_digit(p[3]) >= 0) {
        byte = hex_digit(p[2]) * 16 + hex_digit(p[3]);
        length = 4;
      }
      break;
    default:
      break;
  }
  if (byte >= 0) p += length;
  return byte;
}

// Keeps whether the word was quoted, since the text alone cannot tell the symbol "12" from the
// number 12.
struct Word {
  std::string text;
  bool quoted;
};

bool split_words(const char *p, std::vector<Word> &words, std::string &why) {
  for (;;) {
    while (is_space(*p)) ++p;
    if (*p == '\0') return true;
    Word w{std::string(), *p == '"'};
    if (w.quoted) {
      ++p;
      for (;;) {
        if (*p == '\0') {
          why = "unterminated quote";
          return false;
        }
        if (*p == '"') {
          ++p;
          break;
        }
        if (*p == '\\') {
          int byte = escaped_byte(p);
          // Symbols are C strings, so a zero byte would cut the text short.
          if (byte == 0) {
            why = "a symbol cannot hold \\x00";
            return false;
          }
          // On -1 control drops to the plain append below, which keeps the backslash; the
          // character after it is then read as usual.
          if (byte > 0) {
            w.text += static_cast<char>(byte);
            continue;
          }
        }
        w.text += *p++;
      }
      // Refuses "a"b and "a""b" instead of joining them or splitting them in two.
      if (*p != '\0' && !is_space(*p)) {
        why = "a closing quote must end the word";
        return false;
      }
    } else {
      while (*p != '\0' && !is_space(*p)) {
        if (*p == '"') {
          why = "quote inside a word: " + w.text;
          return false;
        }
        w.text += *p++;
      }
    }
    words.push_back(std::move(w));
  }
}

// Unquoted integers are tried first, then decimals; everything else becomes a symbol, including
// the empty word "".
bool to_atom(const Word &w, t_atom &a, std::string &why) {
  const char *t = w.text.c_str();
  if (!w.quoted && is_integer(t)) {
    // strtoll sets errno only on failure, so an old ERANGE must be cleared first.
    errno = 0;
    long long v = std::strtoll(t, nullptr, 10);
    // An integer too wide for 32 bits, such as 2147483648, is an error and does not fall back to a
    // float or symbol.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
      why = "integer out of range: " + w.text;
      return false;
    }
    atom_setlong(&a, static_cast<t_atom_long>(v));
    return true;
  }
  if (!w.quoted && is_decimal(t)) {
    double v = std::strtod(t, nullptr);
    // 1e999 overflows to infinity and is refused; a value too small for a double is let through.
    if (std::isinf(v)) {
      why = "number out of range: " + w.text;
      return false;
    }
    atom_setfloat(&a, v);
    return true;
  }
  // Uses intern rather than gensym, so parsing does not use up an armed gensym failure.
  t_symbol *s = plimsa::intern(t);
  if (!s) {
    why = "out of memory";
    return false;
  }
  atom_setsym(&a, s);
  return true;
}

}  // namespace

namespace plimsa {

// Null text counts as empty and gives no atoms. A bad word stops the loop, leaving the atoms
// before it in `out`, so use `out` only on true.
bool parse_atoms(const char *text, std::vector<t_atom> &out, std::string &why) {
  std::vector<Word> words;
  if (!split_words(text ? text : "", words, why)) return false;
  out.clear();
  out.reserve(words.size());
  for (const Word &w : words) {
    t_atom a{};
    if (!to_atom(w, a, why)) return false;
    out.push_back(a);
  }
  return true;
}

}  // namespace plimsa

extern "C" PLIMSA_API t_plimsa_err PLIMSA_CDECL plimsa_host_parse(const char *text, long *ac, t_atom **av, char *err,
                                                                  size_t errsize) {
  if (err && errsize) err[0] = '\0';
  if (!ac || !av) return PLIMSA_ERR_GENERIC;
  *ac = 0;
  *av = nullptr;
  // Lives outside the guarded lambda so the message is still there after it returns. An exception
  // may leave it empty, hence the "out of memory" fallback below.
  std::string why;
  t_plimsa_err rc = plimsa::guarded<t_plimsa_err>(PLIMSA_ERR_OUT_OF_MEMORY, [&]() -> t_plimsa_err {
    std::vector<t_atom> atoms;
    if (!plimsa::parse_atoms(text, atoms, why)) return PLIMSA_ERR_GENERIC;
    // Success with no atoms: the count stays 0 and the array null.
    if (atoms.empty()) return PLIMSA_ERR_NONE;
    // The vector dies with the lambda, so the caller gets its own sysmem block. The outputs are
    // set only once the copy is complete.
    auto *copy = static_cast<t_atom *>(sysmem_newptr(atoms.size() * sizeof(t_atom)));
    if (!copy) {
      why = "out of memory";
      return PLIMSA_ERR_OUT_OF_MEMORY;
    }
    std::memcpy(copy, atoms.data(), atoms.size() * sizeof(t_atom));
    *av = copy;
    *ac = static_cast<long>(atoms.size());
    return PLIMSA_ERR_NONE;
  });
  if (rc != PLIMSA_ERR_NONE && err && errsize)
    std::snprintf(err, errsize, "%s", why.empty() ? "out of memory" : why.c_str());
  return rc;
}

// Judges the shape alone, with the tests to_atom applies to unquoted words; range is not checked.
extern "C" PLIMSA_API int PLIMSA_CDECL plimsa_host_reads_as_number(const char *text) {
  return text && (is_integer(text) || is_decimal(text)) ? 1 : 0;
}
