// The solvers' public interface: optimisation, data fitting and the
// statistics of a fit.
#pragma once

#include "solvers/fitting.hpp"
#include "solvers/qp.hpp"
#include "solvers/sqp.hpp"
#include "solvers/statistics.hpp"
