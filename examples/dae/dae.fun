C     A fast equilibrium A <-> B, B = KC*A, with a slow removal of A at the
C     rate K. The states are the total S = A + B (a differential equation)
C     and A (an algebraic one, the last): S' = -K*A, 0 = S - (1 + KC)*A.
C     So A = S/(1 + KC) and S = S(0)*exp(-K*t/(1 + KC)).
C     Variables: the parameters, the states in equation order, the time T.
C     Functions: the two equations (right-hand side, residual), the two
C     initial values, the two fitting functions (A and B).
*     VARIABLE
      K, KC, S, A, T
*     FUNCTION DS
      DS = -K*A
*     FUNCTION RA
      RA = S - (1 + KC)*A
C     The total starts at 3; the start of A is only a guess: the program
C     makes it consistent with the algebraic equation.
*     FUNCTION S0
      S0 = 3
*     FUNCTION A0
      A0 = 0.5
*     FUNCTION MA
      MA = A
*     FUNCTION MB
      MB = S - A
*     END
