import os
import sys, math
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ref import *
K1, KM1, KCAT, S0, ET = 9.54e5, 0.0424, 0.0199, 1e-6, 1e-6
def traj(dt=0.05, tend=900.0, p=(K1, KM1, KCAT)):
    k1, km1, kc = p
    # states S, C, P; sensitivities wrt k1, km1, kcat
    def f(y):
        S, C, P = y; E = ET - C
        return [-k1*S*E + km1*C, k1*S*E - (km1+kc)*C, kc*C]
    def fy(y):
        S, C, P = y; E = ET - C
        return [[-k1*E, k1*S + km1, 0.0], [k1*E, -k1*S - km1 - kc, 0.0], [0.0, kc, 0.0]]
    def fp(y):
        S, C, P = y; E = ET - C
        return [[-S*E, C, 0.0], [S*E, -C, -C], [0.0, 0.0, C]]
    n = int(round(tend/dt))
    y = [S0, 0.0, 0.0]; Sm = [[0.0]*3 for _ in range(3)]
    out = [(0.0, y, Sm)]
    for i in range(n):
        y, Sm = rk4_sens(f, fy, fp, y, Sm, dt, 1)
        out.append(((i+1)*dt, y, Sm))
    return out
if __name__ == '__main__':
    import pickle
    for dt in (0.1, 0.05):
        tr = traj(dt)
        pickle.dump(tr, open(os.path.join(os.path.dirname(os.path.abspath(__file__)), f'mmtraj_{dt}.pkl'), 'wb'))
        for t in (10, 107.1, 500, 900):
            i = int(round(t/dt)); print(dt, tr[i][0], tr[i][1], tr[i][2][0])
