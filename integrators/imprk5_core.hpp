// Inside IMPRK5: the settings and work vectors of one integration, and the
// linear algebra of the Radau IIA step (Jacobian, iteration matrices, solves).
// Not part of the folder's public interface.
#pragma once

#include "integrators/imprk5.hpp"
#include "runtime/view.hpp"

namespace tarvona {

// Storage of the iteration matrices, fixed once per integration.
enum class RadauStorage {
    V1, // no mass matrix, full Jacobian
    V2, // no mass matrix, full Jacobian reduced to Hessenberg form
    V3, // no mass matrix, banded Jacobian
    V4, // full mass matrix, full Jacobian
    V5, // banded mass matrix, full Jacobian
    V6, // banded mass matrix, banded Jacobian
};

struct RadauCore {
    int n = 0;
    FCN fcn = nullptr;
    JAC jac = nullptr;
    MAS mas = nullptr;
    SOLOUT solout = nullptr;
    double xend = 0, hlimit = 0;
    const double* rtol = nullptr;
    const double* atol = nullptr;
    int itolv = 0;
    int jacflg = 0;
    int mljac = 0, mujac = 0; // bandwidths of the Jacobian (N, N when full)
    int mlmas = 0, mumas = 0; // bandwidths of the mass matrix
    int iout = 0;
    int nmax = 0, newtmx = 0;
    bool zerost = false;
    int nidx1 = 0, nidx2 = 0, nidx3 = 0;
    double uround = 0, sfac = 0, jacreu = 0, newtst = 0, hkeep1 = 0, hkeep2 = 0;
    bool implct = false;    // a mass matrix is given
    bool banded = false;    // the Jacobian is banded
    bool full_mass = false; // the mass matrix is stored full
    RadauStorage variant = RadauStorage::V1;

    Vec<double> z1, z2, z3, f0, sc, w1, w2, w3;
    Mat<double> fjac, fmas, e1, e2r, e2i;
    Vec<int> ip1, ip2, iphes;
};

void IMPCOR(RadauCore& c, double& x, Vec<double> y, double& h, int& idid);

// J at (x, y) into c.fjac (f0 = f(x, y) must be current); reduced to
// Hessenberg form in V2. y is perturbed and restored; fout receives the
// perturbed right-hand sides.
void radau_jacobian(RadauCore& c, double x, Vec<double> y, Vec<double> fout);

// Forms E1 = fac1 M - J and E2 = (alphn + i betan) M - J and decomposes
// them; ier is the stage of the zero pivot of the first that fails, else 0.
void radau_decompose(RadauCore& c, double fac1, double alphn, double betan, int& ier);

// Given the stage values of f in z1, z2, z3 and the current transformed
// increments w1, w2, w3, overwrites z1, z2, z3 with the Newton corrections of w.
void radau_newton_solve(RadauCore& c, double fac1, double alphn, double betan);

// v := E1^-1 v.
void radau_error_solve(RadauCore& c, Vec<double> v);

// out := M v (out and v distinct).
void radau_mass_product(RadauCore& c, Vec<double> v, Vec<double> out);

} // namespace tarvona
