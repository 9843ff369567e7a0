"""Stiff chain y1 -> y2 -> y3 (rate 1000, K2, K3) with IMPRK5 and a difference Jacobian at state sizes."""
import sys
from tri import *
from p2_ode import sfmt, lv_case


def chain_fun(S):
    s = sfmt(S)
    return f"""*     VARIABLE
      K2, K3, Y1, Y2, Y3, T
*     FUNCTION D1
      D1 = -1000.0*Y1
*     FUNCTION D2
      D2 = 1000.0*Y1 - K2*Y2
*     FUNCTION D3
      D3 = K2*Y2 - K3*Y3
*     FUNCTION I1
      I1 = {s}
*     FUNCTION I2
      I2 = 0
*     FUNCTION I3
      I3 = 0
*     FUNCTION M2
      M2 = Y2
*     FUNCTION M3
      M3 = Y3
*     END
"""


def bateman(p, ts, S):
    k1, k2, k3 = 1000.0, p[0], p[1]
    out = []
    for t in ts:
        e1, e2, e3 = math.exp(-k1 * t), math.exp(-k2 * t), math.exp(-k3 * t)
        y2 = S * k1 / (k2 - k1) * (e1 - e2)
        y3 = S * k1 * k2 * (e1 / ((k2 - k1) * (k3 - k1)) + e2 / ((k1 - k2) * (k3 - k2)) + e3 / ((k1 - k3) * (k2 - k3)))
        out.append([y2, y3])
    return out


def chain_case(S, wmode, noise, odep1=0, atol=None, rtol=1e-8, acc=1e-10, grad=1, extra=""):
    ts = [0.0, 0.002, 0.005, 0.01, 0.05, 0.2, 0.5, 1.0, 2.0, 4.0, 7.0, 10.0]
    Y = bateman([1.0, 0.2], ts, 1.0)
    g = gaussian(21)
    ysu = [[v * (1 + noise * g()) for v in row] for row in Y]
    ys = [[S * v for v in row] for row in ysu]
    wscale = 0
    if wmode == "sigma":
        ws = [[(1.0 / (noise * abs(v)) if v != 0 else 0.0) for v in row] for row in ys]
    elif wmode == "one":
        ws = [[1.0 if v != 0 else 0.0 for v in row] for row in ys]
    else:
        wscale = wmode[1]
        ws = [[wmode[2] if v != 0 else 0.0 for v in row] for row in ys]
    rows = [[t] + sum(([ys[i][s], ws[i][s]] for s in range(2)), []) for i, t in enumerate(ts)]
    params = [("K2", 0.01, 0.5, 10.0), ("K3", 0.01, 0.5, 10.0)]
    P = dict(base="chain", fun=chain_fun(S), params=params, ntime=len(ts), nmeas=2, rows=rows, node=3, ode=4,
             odep1=[odep1, 0, 0, 0, 0], band=3, rtol=rtol, atol=(atol if atol is not None else 1e-10 * S),
             grad=grad, acc=acc, maxit=200, nplot=50, wscale=wscale)
    settings = f"S={S:g} w={wmode if isinstance(wmode, str) else 'WS%d' % wmode[1]} jac={'diff' if odep1 == 0 else 'model'} atol={P['atol']:g} {extra}"
    return trial("chain", settings, P, ys, ws, lambda p: bateman(p, ts, S), [[1.0, 0.2]], lo=[0.01, 0.01],
                 up=[10, 10], scale=[1.0, 0.2], refkey=("chain", json.dumps([ysu]), str(wmode)[:12], S))


if __name__ == "__main__":
    for S in (1e-15, 1e-9, 1.0, 1e7, 1e20):
        for wm in ("sigma", ("ws", -1, 100.0), ("ws", 1, 1.0)):
            chain_case(S, wm, 0.01, atol=(1e-10 * S if S >= 1.2e-6 else 0.0))
    for S in (1e-15, 1.0, 1e20):
        chain_case(S, "sigma", 0.01, odep1=1, atol=(1e-10 * S if S >= 1.2e-6 else 0.0))
    # LV with IMPRK5, difference Jacobian, shooting
    for S in (1e-15, 1.0, 1e20):
        for isht in (0, 3):
            lv_case("lvimp", S, False, isht, "sigma", 0.01, 5, ode=4, atol=(1e-10 * S if S >= 1.2e-6 else 0.0))
    save("/tmp/v72t/p4.json")
