"""VELMOR: u_t = D u_xx on [0,1] with u = A (x^2 + 2 D t), exact in the fourth-order discretisation."""
import sys
from tri import *

FUN = """*     VARIABLE
      A, D, U, UX, UXX, X, T
*     FUNCTION UT
      UT = D*UXX
*     FUNCTION U0
      U0 = A*X*X
*     FUNCTION BL
      BL = A*2*D*T
*     FUNCTION BR
      BR = A*(1 + 2*D*T)
*     FUNCTION F1
      F1 = U
*     FUNCTION F2
      F2 = U
*     END
"""

def velmor_dat(params, rows, norm=2, grad=1, acc=1e-10, ode=4, wscale=0, maxit=100, ialpha=0, report=0):
    L = ["poly", "POLY          0", "Heat equation with a quadratic solution", "u = A (x^2 + 2 D t)", " ", " ",
         "time", "x", "u", lab("NPAR", len(params), 0, 0), lab("NPDE", 1), lab("NPAE", 0), lab("NCPL", 0, 0),
         lab("NCPB", 2), lab("NRES", 0), lab("NEQ", 0), lab("NTIME", len(rows)), lab("NMEA", 2), lab("IPFIT", 6),
         lab("IPFIT", 11), lab("NPLOT", 21), lab("REPORT", report), lab("STENCL", 5), lab("APPROX", 3), lab("FLFLAG", 0),
         r10("APFLUX", 0.0), lab("METHOD", 1, norm, grad, 0, 0), lab("OPT1", maxit, ialpha), lab("OPT2", 0),
         lab("OUTPUT", 0), r10("TOL1", acc), r10("TOL2", 1.0), r10("TOL3", 0.0), lab("ODEP1", ode), lab("ODEP2", 0),
         lab("ODEP3", 0), lab("BAND", 5 if ode == 4 else 0), r10("ODEE1", 1e-9), r10("ODEE2", 1e-9), r10("ODEE3", 0.0),
         r10("XLEFT", 0.0), "ROD               1.   21    0    0", "U             1    1    0"]
    for (n, lo, st, up) in params:
        L.append(f"{n:<6}    " + "".join(f"{fmt20(v):>20}" for v in (lo, st, up)))
    L.append(lab("WSCALE", wscale))
    for r in rows:
        L.append(" ".join(repr(float(v)) for v in r))
    L += [lab("INTEGR", 0), lab("ORDER", 2), lab("CPRINT", 0), lab("CMAXIT", 0), r10("CACC", 0.0)]
    return "\n".join(L) + "\n"

def parse_velmor_res(path):
    return parse_res(path)

ts = [0.1 * (i + 1) for i in range(10)]
F = lambda p: [[p[0] * (0.0625 + 2 * p[1] * t), p[0] * (0.25 + 2 * p[1] * t)] for t in ts]
for noise, wm, norm, grad, wscale, ode in [(0.01, "sigma", 2, 1, 0, 4), (0.0, "one", 2, 1, 0, 4), (0.01, "sigma", 1, 1, 0, 4),
                                   (0.01, "sigma", 3, 1, 0, 4), (0.01, "one", 2, 2, -1, 4), (0.001, "sigma", 2, 3, 0, 1),
                                   (0.01, "one", 2, 1, 1, 4)]:
    g = gaussian(17)
    ys = [[v * (1 + noise * g()) for v in r] for r in F([2.0, 0.1])]
    ws = [[1.0 / (noise * v) if wm == "sigma" else 1.0 for v in r] for r in ys]
    rows = [[t] + sum(([ys[i][s], ws[i][s]] for s in range(2)), []) for i, t in enumerate(ts)]
    params = [("A", 0.1, 1.0, 10.0), ("D", 0.001, 0.05, 1.0)]
    P = dict(base="poly", fun=FUN, params=params, norm=norm, wscale=wscale)
    text = velmor_dat(params, rows, norm, grad, 1e-12 if noise == 0 else 1e-9, ode, wscale)
    trial("velmor", f"noise={noise} w={wm} norm={norm} g={grad} WS={wscale} ode={ode}", dict(P, run=True), ys, ws, F,
          [[2.0, 0.1]], lo=[0.1, 0.001], up=[10, 1], scale=[2.0, 0.1]) if False else None
    import tri
    R = run(P, f"velmor_{noise}_{wm}_{norm}_{grad}_{wscale}_{ode}", exe=VELMOR, datname="velmor.dat", text=text)
    if R["res"] is None:
        print("velmor", noise, wm, norm, grad, "status", R["status"], R["console"][-500:]); continue
    W = weights_used(ys, ws, wscale)
    fit = Fit(F, ys, W, norm, [0.1, 0.001], [10, 1])
    pref, S = lm(Fit(F, ys, W, 2), [2.0, 0.1], scale=[2.0, 0.1])
    if norm in (1, 3):
        pref, _ = direct(fit, pref, [2.0, 0.1])
    j = judge(fit, R["res"]["p"], pref, (), [2.0, 0.1])
    iss = audit_res(R, fit, F(R["res"]["p"]), ws, W)
    line = dict(problem="velmor-heat", settings=f"noise={noise} w={wm} norm={norm} g={grad} WS={wscale} ode={ode}",
                status=R["status"], rc=R["res"]["rc"], ngrad=R["res"]["ngrad"], warn=R["warn"], p=R["res"]["p"], pref=pref, judge=j, issues=iss)
    ROWS.append(line); print_line(line)
save("/tmp/v72t/p6.json")
