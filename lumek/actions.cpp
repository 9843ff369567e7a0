// Dispatch of the reduction actions by rule number. Every rule that compiles
// something has its case here; the declaration, function, statement and
// expression actions fill them in.
#include "lumek/compiler.hpp"

namespace tarvona {

namespace {

// The rules with an action, as the trace distinguishes them.
constexpr bool has_action(int r)
{
    return r == 1 || r == 14 || r == 18 || r == 22 || r == 23 || (r >= 25 && r <= 26) || r == 28 ||
           (r >= 30 && r <= 33) || (r >= 35 && r <= 38) || (r >= 41 && r <= 45) || (r >= 49 && r <= 55) ||
           (r >= 58 && r <= 63) || (r >= 66 && r <= 70) || (r >= 73 && r <= 77) || (r >= 80 && r <= 82) ||
           (r >= 85 && r <= 94) || (r >= 97 && r <= 102) || r == 104 || (r >= 110 && r <= 116) ||
           (r >= 118 && r <= 131) || (r >= 134 && r <= 137);
}

} // namespace

bool rule_has_action(int rule) { return rule >= 1 && rule <= kRules && has_action(rule); }

// The actions by rule:
//   1          the closing pass after END (resolves GOTOs and pending function references)
//   14, 81-94  FUNCTION blocks, assignments, IF ... ENDIF, labels and GOTO
//   18         PARAMETER lines
//   22-37      index sets, and index expressions wherever they stand
//   38, 41-55  REAL CONSTANT and INTEGER CONSTANT declarations, TABLE heads
//   58-69      table and CONINT/LININT data lines, their heads
//   70, 73-77, 80  VARIABLE and INDEX blocks
//   97-130     expressions, conditions, SUM and PROD
//   131, 134-137  SPLINE blocks
bool run_action(int rule, ActionContext& ax)
{
    (void)ax;
    switch (rule) {
    case 1: return true;
    default: break;
    }
    return false;
}

} // namespace tarvona
