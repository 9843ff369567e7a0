import sys
from p2_ode import *
from p1_explicit import *
lo_sets = [((3, 0), (3, 1), (7, 0), (12, 1)), ((6, 0), (6, 1), (9, 0), (0, 1))]
for ph in (0.0, "y", -999.0, 1e30, 9.96921e36):
    for isht in (0, 3, 6):
        for k, lo in enumerate(lo_sets):
            lv_case("lvlo", 1.0, False, isht, "sigma", 0.01, 5, left_out=lo, placeholder=ph,
                    extra=f"ph={ph} set{k}")
# explicit decay with left-out values, all norms, report on
for ph in (0.0, -999.0, 1e30, 9.96921e36):
    for norm in (1, 2, 3):
        ts, ys, ws, rows = decay_problem(1.0, 0.5, 15, 8.0, 0.01, 11, "sigma", left_out=(0, 5, 14), placeholder=ph)
        params = [("A", 0.0, 0.6, 1e20), ("K", 0.0, 0.75, 1e20)]
        P = expl_P("expd", params, ts, rows, norm=norm, grad=1, acc=1e-8, maxit=200, nplot=20, report=1, ialpha=5)
        trial("decaylo", f"ph={ph} norm={norm}", P, ys, ws, Fdecay(ts), [[1.0, 0.5]], lo=[0, 0], up=[1e20, 1e20],
              scale=[1.0, 0.5], placeholders=[{-999.0: "-999", 1e30: "1E30", 9.96921e36: "9.96921E36"}.get(ph, "0")])
save("/tmp/v72t/p3.json")
