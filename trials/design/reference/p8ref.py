import os
import pickle, math, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ref import *
tr = pickle.load(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'mmtraj_0.05.pkl'),'rb'))
tr2 = pickle.load(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'mmtraj_0.1.pkl'),'rb'))
DT = 0.05
def sens(t, sp, T=tr, dt=DT):
    # 4-point Lagrange interpolation of the sensitivity row of species sp (0 S, 1 C, 2 P)
    n = len(T) - 1
    i = int(math.floor(t/dt)); i = max(1, min(n-2, i))
    xs = [i-1, i, i+1, i+2]
    u = t/dt
    out = [0.0, 0.0, 0.0]
    for a in xs:
        l = 1.0
        for b in xs:
            if b != a: l *= (u-b)/(a-b)
        for j in range(3): out[j] += l*T[a][2][sp][j]
    return out
def make(fixed, sp_fix, sp_des, w_fix, w_des, T=tr, dt=DT):
    base = [[w_fix*x for x in sens(t, sp_fix, T, dt)] for t in fixed]
    def crit(d):
        if min(d) < 0 or max(d) > 900: return math.inf
        return trace_inv_JtJ(base + [[w_des*x for x in sens(t, sp_des, T, dt)] for t in d])
    return crit
if __name__ == '__main__':
    f = make(list(range(0,901,100)), 0, 2, 1e9, 1e9)
    f2 = make(list(range(0,901,100)), 0, 2, 1e9, 1e9, tr2, 0.1)
    b = brute(f, [0,0],[900,900], 181, 8)
    for v,d in b[:8]: print(v/3, d, f2(d)/3)
