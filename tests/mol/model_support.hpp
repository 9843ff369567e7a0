// A PDE problem set up in VELMOR's records, with its model text compiled by
// the model language through the model interface, in a temporary directory
// that is the working directory while the fixture lives.
#pragma once

#include "tests/support/files.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tarvona::test {

struct ModelProblem {
    int npar = 1, npde = 1, nodec = 0, naec = 0, npae = 0, nmea = 1;
    std::vector<std::pair<int, double>> areas = {{11, 1.0}}; // points, length
    std::vector<std::vector<int>> btl, btr;                  // per area, per component
    double xleft = 0;
    int approx_type = 0, stencil = 5, deriv_order = 2, integral_flag = 0, flflag = 0;
    double apflux = 0;
    std::vector<double> parameters = {0.0};
    std::vector<int> ipfit = {1}, ipode, ipae;
    double epsfun = 1e-12;
};

class ModelFixture {
public:
    // Sets the records, derives the grid as the estimation driver does and
    // loads the model; a model that does not load fails the test.
    ModelFixture(const ModelProblem& p, const std::string& model_text);
    ~ModelFixture();
    ModelFixture(const ModelFixture&) = delete;
    ModelFixture& operator=(const ModelFixture&) = delete;

    // Fitting function m at its grid point for the grid arrays given.
    double fitting_value(double* U, double* UX, double* UXX, int m);
    const std::string& dir() const { return dir_.path(); }

private:
    test_support::WorkingDir dir_;
};

} // namespace tarvona::test
