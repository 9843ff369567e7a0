C     FitzHugh-Nagumo model of a spiking neuron: the membrane voltage V and
C     the recovery variable R, both observed, with V(0) = -1 and R(0) = 1.
C     Variables: the parameters, the states, then the time T. Functions:
C     the two right-hand sides, the two initial values, the two fitting
C     functions.
*     VARIABLE
      A, B, C, V, R, T
*     FUNCTION DV
      DV = C*(V - V*V*V/3 + R)
*     FUNCTION DR
      DR = -(V - A + B*R)/C
*     FUNCTION V0
      V0 = -1
*     FUNCTION R0
      R0 = 1
*     FUNCTION MV
      MV = V
*     FUNCTION MR
      MR = R
*     END
