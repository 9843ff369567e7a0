C     Exponential decay: the amount at time T for the amplitude A and the
C     rate K.
*     VARIABLE
      A, K, T
*     FUNCTION Y
      Y = A*EXP(-K*T)
*     END
