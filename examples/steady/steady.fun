C     Steady state of two compartments: the first is fed at the rate P1 and
C     cleared at the rate P2 into the second, which is also diluted at the
C     rate T (the measurement "time" is the dilution rate). Closed form:
C     Y1 = P1/P2, Y2 = P1/(P2 + T).
C     Variables: the parameters, the states, then T. Functions: the two
C     equations, the start guesses of the states, the two fitting functions.
*     VARIABLE
      P1, P2, Y1, Y2, T
*     FUNCTION F1
      F1 = P1 - P2*Y1
*     FUNCTION F2
      F2 = P2*Y1 - (P2 + T)*Y2
*     FUNCTION S1
      S1 = 1
*     FUNCTION S2
      S2 = 1
*     FUNCTION M1
      M1 = Y1
*     FUNCTION M2
      M2 = Y2
*     END
