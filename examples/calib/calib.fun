C     Two calibration lines over the concentration C, with two constraints
C     on the parameters. Variables: the parameters, C, then the time T.
*     VARIABLE
      P1, P2, C, T
*     FUNCTION F1
      F1 = P1 + P2*C
*     FUNCTION F2
      F2 = P1*C
*     FUNCTION G1
      G1 = P1 - P2
*     FUNCTION G2
      G2 = P2 - P1
*     END
