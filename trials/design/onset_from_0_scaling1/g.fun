*     VARIABLE
      A, K, TS1, TS2, T
*     FUNCTION Y1
      Y1 = A*(1 - (1 + K*TS1)*EXP(-K*TS1))
*     FUNCTION Y2
      Y2 = A*(1 - (1 + K*TS2)*EXP(-K*TS2))
*     FUNCTION Y3
      Y3 = A*(1 - (1 + K*2.0)*EXP(-K*2.0))
*     END
