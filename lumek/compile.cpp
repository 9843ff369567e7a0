// Compile entry of the model language.
#include "lumek/compiler.hpp"

namespace tarvona {

Compiler& compiler()
{
    static Compiler state;
    return state;
}

} // namespace tarvona
