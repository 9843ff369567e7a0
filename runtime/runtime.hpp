// The shared runtime layer: what every program and library of the suite uses.
#pragma once

#include "runtime/file_replacement.hpp"
#include "runtime/format.hpp"
#include "runtime/guarded_evaluation.hpp"
#include "runtime/input.hpp"
#include "runtime/lapack.hpp"
#include "runtime/process.hpp"
#include "runtime/units.hpp"
#include "runtime/view.hpp"
#include "runtime/zeroed_memory.hpp"
