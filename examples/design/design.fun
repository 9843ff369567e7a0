C     One measurement of the decay exp(-K*t) at the time TS. As an
C     experimental design (method 6) the first NDES = 1 parameters are the
C     model parameters (K) and the others the design parameters (TS): the
C     program moves TS within its bounds so that K would be estimated as
C     precisely as possible from that measurement.
C     Variables: the parameters, the time T (not used here). Function: the
C     fitting function.
*     VARIABLE
      K, TS, T
*     FUNCTION Y
      Y = EXP(-K*TS)
*     END
