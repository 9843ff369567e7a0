import os
import sys; sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ref import *
A,K=1.0,0.5
def row(t): return [1-(1+K*t)*math.exp(-K*t), A*K*t*t*math.exp(-K*t)]
f=lambda d: trace_inv_JtJ([row(d[0]),row(d[1]),row(2.0)])
for d in ([1e-8,10.0],[3.00867997461,10.0],[1e-8,3.0],[0.1,3.0],[0,10]):
    print(d, f(d))
b=brute(f,[0,0],[10,10],101,6)
print(b[:3])
# gradient wrt TS1 at (1e-8,10)
for h in (1e-3,1e-2,0.1,0.5,1.0):
    print('TS1=',h, f([h,10.0]))
