// The records of VELMOR that only the program reads: the texts of the problem
// file, the work arrays the main routine owns for the run, the units of its
// own files, and what the estimation driver sets for the steps after it.
// The records that the method of lines shares with the program are in
// mol/pde_records.hpp.
#pragma once

#include "mol/pde_records.hpp"

#include <string>

namespace tarvona::velmor {

// Lengths of the arrays the main routine owns for the run and lends to the driver.
constexpr int LWORK = 3500000;   // real work array (also the model-load scratch and the Jacobian after the statistics)
constexpr int LRWORK = 1000000;  // second real array (the solvers' Jacobian)
constexpr int LIWORK = 50000;    // integer work array
constexpr int LLWORK = 100000;   // logical work array
constexpr int LXVEC = MAXPAR + MAXOBS + 1;            // 2052: parameters, then design weights
constexpr int LFVEC = 2 * MAXOBS + MAXRES + 2 * MAXPAR; // 4302: residuals, then constraint values
constexpr int LFVAL = 3500000;   // model values of a simulation and of the final evaluation

// Units of the program's own files.
constexpr int PROBLEM_UNIT = 5;
constexpr int RESULT_UNIT = 10;
constexpr int PERFORMANCE_UNIT = 41;
constexpr int STATUS_UNIT = 50; // also the model file while it is compiled

// Texts of the problem file, each blank-padded to its declared width.
struct ProblemTexts {
    std::string base_name;  // 80 characters: the first record of velmor.dat
    std::string identifier; // 8 characters: blanks until read
    std::string titles[4];  // 70 characters each
    std::string labels[3];  // 12 characters each
    int parameter_line = 0; // where the parameter records begin in velmor.dat (the warnings count from it)
    void reset();
};

// What the estimation driver sets for the statistics, the design and the
// writers after it.
struct EstimationState {
    std::string METHOD_LABEL = std::string(20, ' ');
    double design_step = 0;  // difference step of the experimental design
    double rank_tol = 1e-12; // rank tolerance of the statistics and the significance analysis
    void reset();
};

extern ProblemTexts PROBLEM_TEXTS_RECORD;
extern EstimationState ESTIMATION;

// Resets every record of the program, those of mol/pde_records.hpp too.
void reset_records();

} // namespace tarvona::velmor
