// CBookSelection: infix to postfix, and the postfix evaluation with temporary set tables.
#include "bookc/BookSelection.h"

#include "bookc/MessagePump.h"
#include "bookc/SqlStatement.h"

namespace cv::bookc {

namespace {

// Turns a query over category values into a table of matching paragraph numbers. ToPostfix
// reorders the nodes so that operands precede their operator, and Write then runs them over a
// stack whose entries are either plain terms or numbered temporary tables. A term stays on the
// stack until an operator needs it, so SQL for it is put off as long as possible. The Evaluator
// owns both statement and stack, and its destructor drops the temporary tables still listed there,
// so the stack has to name each table that an early return should remove.
constexpr unsigned kMsgBadQuery = 61374;

// Indexed by node kind, so the order has to match the enum values 0 to 5.
constexpr const char* kComparators[] = {"<", ">", "<=", ">=", "=", "!="};

// Works because the six comparators come first in the enum; a new kind placed among them has to
// keep that.
bool IsTerm(uint32_t kind) { return kind <= kSelNotEqual; }

// Adds a term's paragraphs to a set. OR IGNORE is needed because ParaID is the primary key and a
// paragraph may already be in the set or match more than once. SQLite's %q doubles single quotes,
// so a value with an apostrophe stays inside its literal.
constexpr const char* kTermInsert =
    "INSERT OR IGNORE INTO tbl_Tmp%d(ParaID) SELECT ParaID FROM tbl_ParaProp%d,tbl_ValSet%d WHERE "
    "tbl_ParaProp%d.ValueID = tbl_ValSet%d.CatValID AND tbl_ValSet%d.CatVal %q '%q'";
// Intersects a set with a term by deleting the paragraphs the term does not match.
constexpr const char* kTermKeep =
    "DELETE FROM tbl_Tmp%d WHERE tbl_Tmp%d.ParaID NOT IN( SELECT ParaID from tbl_ParaProp%d,tbl_ValSet%d WHERE "
    "tbl_ParaProp%d.ValueID = tbl_ValSet%d.CatValID AND tbl_ValSet%d.CatVal %q '%q' )";
// Subtracts a term's paragraphs from a set, as NOT needs.
constexpr const char* kTermRemove =
    "DELETE FROM tbl_Tmp%d WHERE tbl_Tmp%d.ParaID IN( SELECT ParaID from tbl_ParaProp%d,tbl_ValSet%d WHERE "
    "tbl_ParaProp%d.ValueID = tbl_ValSet%d.CatValID AND tbl_ValSet%d.CatVal %q '%q' )";

// Runs the evaluation's statements and drops what is left when it ends early.
class Evaluator {
 public:
  explicit Evaluator(sqlite3* db) : st_(db) {}
  ~Evaluator() {
    for (const SelectionNode& n : stack_) {
      if (n.kind == kSelTemporary) st_.Exec("DROP TABLE tbl_Tmp%d", static_cast<int>(n.category));
    }
  }

  bool TermInsert(int t, const SelectionNode& x) {
    const int c = static_cast<int>(x.category);
    return st_.Exec(kTermInsert, t, c, c, c, c, c, SelectionComparator(x.kind), U16ToUtf8(x.value).c_str());
  }
  bool TermKeep(int t, const SelectionNode& x) {
    const int c = static_cast<int>(x.category);
    return st_.Exec(kTermKeep, t, t, c, c, c, c, c, SelectionComparator(x.kind), U16ToUtf8(x.value).c_str());
  }
  bool TermRemove(int t, const SelectionNode& x) {
    const int c = static_cast<int>(x.category);
    return st_.Exec(kTermRemove, t, t, c, c, c, c, c, SelectionComparator(x.kind), U16ToUtf8(x.value).c_str());
  }
  bool Create(int t) { return st_.Exec("CREATE TABLE tbl_Tmp%d(ParaID INTEGER PRIMARY KEY)", t); }
  bool Drop(int t) { return st_.Exec("DROP TABLE tbl_Tmp%d", t); }

  CSqlStatement st_;
  std::vector<SelectionNode> stack_;
};

}  // namespace

// A kind that is no comparator falls back to "=" instead of reading past the table.
const char* SelectionComparator(uint32_t kind) { return kind < std::size(kComparators) ? kComparators[kind] : "="; }

// Operator-stack conversion in which NOT binds tightest, then AND, then OR. For example a OR b AND
// c becomes a b c AND OR, while a AND b OR c becomes a b AND c OR. The nodes are replaced in
// place, so they have to be infix on entry.
void CBookSelection::ToPostfix() {
  if (nodes_.empty()) return;
  std::vector<SelectionNode> out;
  std::vector<SelectionNode> ops;
  out.reserve(nodes_.size());
  for (SelectionNode& n : nodes_) {
    if (IsTerm(n.kind)) {
      out.push_back(std::move(n));
    } else if (n.kind == kSelOpen || n.kind == kSelNot) {
      ops.push_back(std::move(n));
    } else if (n.kind == kSelClose) {
      // Empties the operators back to the matching "(", which is dropped. A NOT before that "("
      // stays on the stack and so applies to the whole group.
      while (!ops.empty()) {
        SelectionNode top = std::move(ops.back());
        ops.pop_back();
        if (top.kind == kSelOpen) break;
        out.push_back(std::move(top));
      }
    } else if (n.kind == kSelAnd) {
      // An earlier AND is left waiting, so a AND b AND c becomes a b c AND AND; the grouping does
      // not change an intersection.
      while (!ops.empty() && ops.back().kind == kSelNot) {
        out.push_back(std::move(ops.back()));
        ops.pop_back();
      }
      ops.push_back(std::move(n));
    } else if (n.kind == kSelOr) {
      while (!ops.empty() && (ops.back().kind == kSelNot || ops.back().kind == kSelAnd)) {
        out.push_back(std::move(ops.back()));
        ops.pop_back();
      }
      ops.push_back(std::move(n));
    }
  }
  while (!ops.empty()) {
    // A "(" left open was refused by the parser; should one remain, it is no operator.
    if (ops.back().kind != kSelOpen) out.push_back(std::move(ops.back()));
    ops.pop_back();
  }
  nodes_ = std::move(out);
}

// The row id of the new tbl_Selections entry becomes the number in the name of its tbl_SelectSet
// table. Nodes have to be complete before this call, since it converts them first.
bool CBookSelection::Write(sqlite3* db, const std::u16string& name) {
  ToPostfix();
  const std::string name8 = U16ToUtf8(name);
  Evaluator ev(db);
  if (!ev.st_.Exec("INSERT INTO tbl_Selections(Name,Line,Column) VALUES('%q','%d','%d')", name8.c_str(), line_,
                   column_)) {
    return false;
  }
  const int s = static_cast<int>(ev.st_.GetLastInsertRowId());
  // Number of the next temporary table. It starts at 0 for each selection, which works only if the
  // tables of the selection before were dropped.
  int n = 0;
  auto malformed = [&]() {
    SetMessagePosition(line_, column_);
    Report(true, kMessageSevere, kMsgBadQuery, "%s", name8.c_str());
    return false;
  };
  auto& stack = ev.stack_;
  for (const SelectionNode& node : nodes_) {
    if (!PumpMessagesAndCheckRunning()) return false;
    if (IsTerm(node.kind)) {
      stack.push_back(node);
      continue;
    }
    if (node.kind == kSelNot) {
      if (stack.empty()) return malformed();
      SelectionNode x = std::move(stack.back());
      stack.pop_back();
      if (!ev.Create(n)) return false;
      // Listed as soon as the table exists, so that a failure in the following statements still
      // drops it.
      stack.push_back({static_cast<uint32_t>(n), kSelTemporary, {}});
      // NOT starts from all paragraphs and removes the operand's. A paragraph without any value in
      // the category therefore passes NOT, whereas "!=" needs a value row to match.
      if (!ev.st_.Exec("INSERT OR IGNORE INTO tbl_Tmp%d(ParaID) SELECT rowid FROM tbl_Para", n)) return false;
      if (x.kind == kSelTemporary) {
        const int xt = static_cast<int>(x.category);
        if (!ev.st_.Exec("DELETE FROM tbl_Tmp%d WHERE tbl_Tmp%d.ParaID IN( SELECT ParaID FROM tbl_Tmp%d )", n, n, xt) ||
            !ev.Drop(xt)) {
          return false;
        }
      } else if (!ev.TermRemove(n, x)) {
        return false;
      }
      ++n;
      continue;
    }
    if (node.kind != kSelAnd && node.kind != kSelOr) return malformed();
    if (stack.size() < 2) return malformed();
    SelectionNode b = std::move(stack.back());
    stack.pop_back();
    SelectionNode a = std::move(stack.back());
    stack.pop_back();
    const bool isOr = node.kind == kSelOr;
    if (a.kind == kSelTemporary && b.kind == kSelTemporary) {
      const int at = static_cast<int>(a.category);
      const int bt = static_cast<int>(b.category);
      // The left table takes the result and stays on the stack; the right one is merged into it
      // and dropped.
      stack.push_back(a);
      const bool ok =
          isOr ? ev.st_.Exec("INSERT OR IGNORE INTO tbl_Tmp%d(ParaID) SELECT ParaID FROM tbl_Tmp%d ", at, bt)
               : ev.st_.Exec("DELETE FROM tbl_Tmp%d WHERE tbl_Tmp%d.ParaID NOT IN( SELECT ParaID FROM tbl_Tmp%d )", at,
                             at, bt);
      stack.push_back(b);  // dropped with the rest should the drop fail
      if (!ok || !ev.Drop(bt)) return false;
      stack.pop_back();
    } else if (a.kind == kSelTemporary || b.kind == kSelTemporary) {
      // Either side may hold the table, because AND and OR give the same set with their operands
      // swapped.
      const SelectionNode& temp = a.kind == kSelTemporary ? a : b;
      const SelectionNode& term = a.kind == kSelTemporary ? b : a;
      const int t = static_cast<int>(temp.category);
      stack.push_back(temp);
      if (!(isOr ? ev.TermInsert(t, term) : ev.TermKeep(t, term))) return false;
    } else {
      if (!ev.Create(n)) return false;
      stack.push_back({static_cast<uint32_t>(n), kSelTemporary, {}});
      // Two plain terms: the first fills a new table, and the second adds to it or thins it out.
      if (!ev.TermInsert(n, a) || !(isOr ? ev.TermInsert(n, b) : ev.TermKeep(n, b))) return false;
      ++n;
    }
  }
  // An empty expression succeeds with its tbl_Selections row but no set table.
  if (stack.empty()) return true;
  if (stack.size() > 1) return malformed();
  // The moved-from entry keeps its kind and number, so the destructor can still drop the table if
  // a statement below fails.
  SelectionNode result = std::move(stack.back());
  if (!ev.st_.Exec("CREATE TABLE tbl_SelectSet%d(ParaID INTEGER PRIMARY KEY)", s)) return false;
  if (result.kind == kSelTemporary) {
    const int t = static_cast<int>(result.category);
    if (!ev.st_.Exec("INSERT INTO tbl_SelectSet%d(ParaID) SELECT ParaID FROM tbl_Tmp%d", s, t)) return false;
    stack.pop_back();
    return ev.Drop(t);
  }
  // A query of one term needs no temporary table and is selected straight into the result.
  stack.pop_back();
  const int c = static_cast<int>(result.category);
  return ev.st_.Exec(
      "INSERT OR IGNORE INTO tbl_SelectSet%d(ParaID) SELECT ParaID FROM tbl_ParaProp%d,tbl_ValSet%d WHERE "
      "tbl_ParaProp%d.ValueID = tbl_ValSet%d.CatValID AND tbl_ValSet%d.CatVal %s '%q'",
      s, c, c, c, c, c, SelectionComparator(result.kind), U16ToUtf8(result.value).c_str());
}

}  // namespace cv::bookc
