// CRegExp: a pattern is parsed into alternatives of pieces and matched by backtracking with continuations.
#include "devxfer/CRegExp.h"

#include <bitset>
#include <vector>

namespace cv::devxfer {

namespace {

// Compiles a small regular expression into a tree and searches text with it by backtracking.
// Parser reads the pattern by recursive descent into alternatives, each a Sequence of Pieces;
// Piece is declared ahead because a group Atom nests further sequences. Matcher walks the tree,
// and each step receives the rest of the match as a Next, so a failure falls back to the latest
// open choice. CRegExp keeps the compiled Program and a copy of the searched text. Compile has to
// succeed before Find can match, and Group and Substitute read the bounds that a successful Find
// recorded.
struct Piece;
using Sequence = std::vector<Piece>;

// The kind decides which fields count: ch for kChar, set for kSet, group and alternatives for
// kGroup.
struct Atom {
  enum Kind { kChar, kAny, kSet, kBol, kEol, kGroup } kind = kChar;
  unsigned char ch = 0;
  std::bitset<256> set;
  int group = 0;
  std::vector<Sequence> alternatives;
};

struct Piece {
  Atom atom;
  char repeat = 0;  // 0, '*', '+' or '?'
};

bool CanBeEmpty(const Atom& atom);

// True when every piece can be skipped or match nothing. A sequence without pieces qualifies, so
// the group in "(a|)" can be empty.
bool SequenceCanBeEmpty(const Sequence& seq) {
  for (const Piece& p : seq)
    if (p.repeat != '*' && p.repeat != '?' && !CanBeEmpty(p.atom)) return false;
  return true;
}

bool CanBeEmpty(const Atom& atom) {
  switch (atom.kind) {
    case Atom::kBol:
    case Atom::kEol:
      return true;
    case Atom::kGroup:
      for (const Sequence& s : atom.alternatives)
        if (SequenceCanBeEmpty(s)) return true;
      return false;
    default:
      return false;
  }
}

bool IsRepeat(char c) { return c == '*' || c == '+' || c == '?'; }

class Parser {
 public:
  explicit Parser(std::string_view pattern) : p_(pattern) {}

  bool Parse(std::vector<Sequence>& alternatives, int& groups) {
    if (!Alternatives(alternatives, false)) return false;
    groups = groups_;
    return true;
  }

 private:
  // Reads up to the end of the pattern or, in a group, past its ')'. An alternative may be empty:
  // "a|" gives one with a piece and one without.
  bool Alternatives(std::vector<Sequence>& out, bool inGroup) {
    for (;;) {
      Sequence seq;
      if (!Pieces(seq)) return false;
      out.push_back(std::move(seq));
      if (i_ < p_.size() && p_[i_] == '|') {
        ++i_;
        continue;
      }
      break;
    }
    if (inGroup) {
      if (i_ >= p_.size() || p_[i_] != ')') return false;
      ++i_;
      return true;
    }
    return i_ == p_.size();  // a ')' without its '('
  }

  bool Pieces(Sequence& seq) {
    while (i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
      if (IsRepeat(p_[i_])) return false;  // a repetition of nothing
      Piece piece;
      if (!ParseAtom(piece.atom)) return false;
      if (i_ < p_.size() && IsRepeat(p_[i_])) {
        piece.repeat = p_[i_++];
        if (i_ < p_.size() && IsRepeat(p_[i_])) return false;
        // "(a*)*" would go round forever without consuming anything.
        if (piece.repeat != '?' && CanBeEmpty(piece.atom)) return false;
      }
      seq.push_back(std::move(piece));
    }
    return true;
  }

  bool ParseAtom(Atom& atom) {
    char c = p_[i_++];
    switch (c) {
      case '^':
        atom.kind = Atom::kBol;
        return true;
      case '$':
        atom.kind = Atom::kEol;
        return true;
      case '.':
        atom.kind = Atom::kAny;
        return true;
      case '[':
        atom.kind = Atom::kSet;
        return ParseSet(atom.set);
      case '(':
        atom.kind = Atom::kGroup;
        // Groups are numbered by their opening parenthesis, so in "(a(b))" the inner one is 2.
        // Nine is the limit because the bounds have ten slots and slot 0 is the whole match.
        if (++groups_ > 9) return false;
        atom.group = groups_;
        return Alternatives(atom.alternatives, true);
      case '\\':
        // A backslash makes the next character literal, whatever it is: "\n" matches the letter n.
        // At the end of the pattern it has nothing to act on.
        if (i_ >= p_.size()) return false;
        atom.ch = static_cast<unsigned char>(p_[i_++]);
        return true;
      default:
        atom.ch = static_cast<unsigned char>(c);
        return true;
    }
  }

  bool ParseSet(std::bitset<256>& set) {
    bool negate = i_ < p_.size() && p_[i_] == '^';
    if (negate) ++i_;
    // A ']' or '-' standing first is a member, not the end or a range: "[]a]" holds ']' and 'a'.
    if (i_ < p_.size() && (p_[i_] == ']' || p_[i_] == '-')) set.set(static_cast<unsigned char>(p_[i_++]));
    while (i_ < p_.size() && p_[i_] != ']') {
      unsigned char first = static_cast<unsigned char>(p_[i_]);
      // A '-' just before the closing bracket is no range, so "[a-]" holds 'a' and '-'.
      if (i_ + 2 < p_.size() && p_[i_ + 1] == '-' && p_[i_ + 2] != ']') {
        unsigned char last = static_cast<unsigned char>(p_[i_ + 2]);
        if (first > last) return false;
        // The counter is wider than a byte; an unsigned char would wrap at 255 and never leave the
        // loop when last is 255.
        for (unsigned c = first; c <= last; ++c) set.set(c);
        i_ += 3;
      } else {
        set.set(first);
        ++i_;
      }
    }
    if (i_ >= p_.size()) return false;
    ++i_;
    if (negate) set.flip();
    return true;
  }

  std::string_view p_;
  size_t i_ = 0;
  int groups_ = 0;
};

// A non-owning callable "what comes next", so that continuations cost no allocation.
class Next {
 public:
  // Keeps only the address of the callable, which must therefore outlive each call made through
  // this object. The lambdas passed here live in frames that are still active.
  template <typename F>
  Next(const F& f) : object_(&f), call_([](const void* o, size_t pos) { return (*static_cast<const F*>(o))(pos); }) {}
  bool operator()(size_t pos) const { return call_(object_, pos); }

 private:
  const void* object_;
  bool (*call_)(const void*, size_t);
};

struct Matcher {
  std::string_view text;
  std::array<long, 10>& start;
  std::array<long, 10>& end;

  // Reads text[pos] unchecked; the caller makes sure that pos is inside the text.
  bool One(const Atom& a, size_t pos) const {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    switch (a.kind) {
      case Atom::kChar:
        return c == a.ch;
      case Atom::kAny:
        return true;
      case Atom::kSet:
        return a.set.test(c);
      default:
        return false;
    }
  }

  bool Alternatives(const std::vector<Sequence>& alts, size_t pos, Next k) {
    for (const Sequence& s : alts)
      if (Run(s, 0, pos, k)) return true;
    return false;
  }

  // Matches seq from piece i on at pos, then asks k whether the remainder fits; false sends the
  // caller to its next choice.
  bool Run(const Sequence& seq, size_t i, size_t pos, Next k) {
    if (i == seq.size()) return k(pos);
    const Piece& piece = seq[i];
    const Atom& a = piece.atom;
    auto rest = [&](size_t p) { return Run(seq, i + 1, p, k); };
    switch (a.kind) {
      case Atom::kBol:
      case Atom::kEol: {
        bool here = a.kind == Atom::kBol ? pos == 0 : pos == text.size();
        // Anchors consume nothing, so rest goes on at the same pos. '*' and '+' cannot occur here,
        // as the parser refuses them on an atom that can be empty.
        return (here || piece.repeat == '?') && rest(pos);
      }
      case Atom::kGroup:
        return Group(piece, pos, 0, rest);
      default: {
        size_t most = piece.repeat == '*' || piece.repeat == '+' ? text.size() : 1;
        size_t least = piece.repeat == '*' || piece.repeat == '?' ? 0 : 1;
        size_t n = 0;
        while (n < most && pos + n < text.size() && One(a, pos + n)) ++n;
        if (n < least) return false;
        // Gives characters back one at a time: "a*ab" on "aaab" first takes three, fails, then
        // matches with two. Testing before the decrement keeps count from wrapping when least is
        // 0.
        for (size_t count = n + 1; count-- > least;)
          if (rest(pos + count)) return true;
        return false;
      }
    }
  }

  // The group's rounds: one more round first (greedy), then what follows.
  bool Group(const Piece& piece, size_t pos, int rounds, Next rest) {
    const Atom& a = piece.atom;
    char r = piece.repeat;
    bool unbounded = r == '*' || r == '+';
    bool another = unbounded || rounds == 0;
    int least = r == 0 || r == '+' ? 1 : 0;
    if (another) {
      auto after = [&](size_t stop) {
        // A repeated round that consumed nothing would start the same round again without end.
        if (unbounded && stop == pos) return false;
        long oldStart = start[size_t(a.group)], oldEnd = end[size_t(a.group)];
        // Each round overwrites the bounds, so the last one stays: "(a|b)*" on "ab" leaves "b".
        // They are put back below if what follows fails.
        start[size_t(a.group)] = long(pos);
        end[size_t(a.group)] = long(stop);
        if (Group(piece, stop, rounds + 1, rest)) return true;
        start[size_t(a.group)] = oldStart;
        end[size_t(a.group)] = oldEnd;
        return false;
      };
      if (Alternatives(a.alternatives, pos, after)) return true;
    }
    return rounds >= least && rest(pos);
  }
};

}  // namespace

struct CRegExp::Program {
  std::vector<Sequence> alternatives;
  int groups = 0;
};

CRegExp::CRegExp() = default;
CRegExp::~CRegExp() = default;

BOOL CRegExp::Compile(std::string_view pattern) {
  // The old program goes first, so after a failed Compile Find returns -1 instead of using the
  // earlier pattern.
  program_.reset();
  matched_ = false;
  if (pattern.empty()) return FALSE;
  auto program = std::make_unique<Program>();
  if (!Parser(pattern).Parse(program->alternatives, program->groups)) return FALSE;
  program_ = std::move(program);
  return TRUE;
}

int CRegExp::Find(std::string_view text) {
  matched_ = false;
  text_.clear();
  if (!program_) return -1;
  // Group cuts its results from this copy, so the caller's text need not outlive Find.
  text_.assign(text);
  // A pattern that must start with one known character is tried only where it stands.
  int first = -1;
  if (program_->alternatives.size() == 1 && !program_->alternatives[0].empty()) {
    const Piece& p = program_->alternatives[0][0];
    // '*' and '?' are left out because the match could then begin with another character.
    if (p.atom.kind == Atom::kChar && (p.repeat == 0 || p.repeat == '+')) first = p.atom.ch;
  }
  Matcher m{text_, start_, end_};
  // The position after the last character is tried too: "$" on "abc" is found at 3.
  for (size_t at = 0; at <= text_.size(); ++at) {
    if (first >= 0 && (at == text_.size() || static_cast<unsigned char>(text_[at]) != first)) continue;
    start_.fill(-1);
    end_.fill(-1);
    auto done = [&](size_t stop) {
      start_[0] = long(at);
      end_[0] = long(stop);
      return true;
    };
    // The leftmost start wins, and there the first alternative that fits, not the longest: "a|ab"
    // on "ab" matches "a".
    if (m.Alternatives(program_->alternatives, at, done)) {
      matched_ = true;
      return int(at);
    }
  }
  return -1;
}

std::string CRegExp::Group(int index) const {
  // A group that took no part in the match still has start -1 and gives an empty string, just like
  // one that matched nothing.
  if (!matched_ || index < 0 || index > 9 || start_[size_t(index)] < 0 || end_[size_t(index)] < start_[size_t(index)])
    return std::string();
  return text_.substr(size_t(start_[size_t(index)]), size_t(end_[size_t(index)] - start_[size_t(index)]));
}

// ok tells a missing match from an empty result. With "(a)(b)" matched on "ab", the template
// "\2\1" gives "ba" and "&" gives "ab"; a backslash before other characters is copied as it
// stands.
std::string CRegExp::Substitute(std::string_view templ, bool* ok) const {
  if (ok) *ok = matched_;
  std::string out;
  if (!matched_) return out;
  for (size_t i = 0; i < templ.size(); ++i) {
    char c = templ[i];
    if (c == '&') {
      out += Group(0);
    } else if (c == '\\' && i + 1 < templ.size() && templ[i + 1] >= '0' && templ[i + 1] <= '9') {
      out += Group(templ[++i] - '0');
    } else if (c == '\\' && i + 1 < templ.size() && (templ[i + 1] == '\\' || templ[i + 1] == '&')) {
      out += templ[++i];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace cv::devxfer
