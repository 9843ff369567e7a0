"""The faults again with a portable noise formula (the same as in the GoogleTests)."""
import sys
from p2_ode import *

def unoise(k):
    v = math.sin(k * 12.9898 + 1.0) * 43758.5453
    u = v - math.floor(v)
    return math.sqrt(3.0) * (2 * u - 1)

def lv_port(S, isht, wscale, wfile, rel, rtol=1e-8, tag="lvport", maxit=200):
    ts = [0.5 * i for i in range(31)]
    Y = rk4(lv_rhs, [1.2, 0.8], 0.0, ts, LV_TRUE, 0.001)
    ysu = [[Y[i][s] * (1 + rel * unoise(2 * i + s)) for s in range(2)] for i in range(31)]
    ys = [[S * v for v in r] for r in ysu]
    ws = [[wfile(S, ys[i][s]) for s in range(2)] for i in range(31)]
    rows = [[t] + sum(([ys[i][s], ws[i][s]] for s in range(2)), []) for i, t in enumerate(ts)]
    params = [("A", 0.01, 1.3, 10.), ("B", 0.01, 0.5, 10.), ("C", 0.01, 0.5, 10.), ("D", 0.01, 0.8, 10.)]
    P = dict(base="lv", fun=lv_fun(S, False), params=params, ntime=31, nmeas=2, rows=rows, node=2, ode=1,
             rtol=rtol, atol=(1e-10 * S if S > 1e-6 else 0.0), isht=isht, grad=1, acc=1e-10, maxit=maxit, nplot=100,
             wscale=wscale)
    F = lambda p: [[S * v for v in row] for row in lv_unit(p, ts)]
    return trial(tag, f"S={S:g} ISHT={isht} WS={wscale} rel={rel}", P, ys, ws, F, [LV_TRUE[:4]],
                 lo=[0.01] * 4, up=[10.] * 4, scale=[1, 1, 1, 1], refkey=("lvport", wscale, rel, S, str(wfile(1.0, 1.0))))

if __name__ == "__main__":
    for S in (1.0, 1e20, 1e-15):
        for isht in (0, 2, 3, 4, 5, 6):
            lv_port(S, isht, -1, lambda S, y: 1000.0, 0.001)
    for S in (1.0, 1e20):
        for isht in (0, 3, 6):
            lv_port(S, isht, 0, lambda S, y: 1.0 / (0.01 * abs(y)), 0.01)
    for S in (1.0, 1e20, 1e-15):
        for isht in (0, 3, 6):
            lv_port(S, isht, -2, lambda S, y: 100.0 * S, 0.01)
    save("/tmp/v72t/p7.json")
