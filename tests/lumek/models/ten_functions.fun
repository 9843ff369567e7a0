C     Ten functions of twenty variables, most of them sums and products over
C     the variables: the model of the evaluator's benchmark.
*     SET OF INDICES
      S = 1..20
      T = 1..19
*     VARIABLE
      X(I), I IN S
*     FUNCTION F1
      F1 = SUM(X(I)**2, I IN S)
*     FUNCTION F2
      F2 = SUM(EXP(-X(I)), I IN S)
*     FUNCTION F3
      F3 = SUM(SIN(X(I))*COS(X(I)), I IN S)
*     FUNCTION F4
      F4 = PROD(1 + X(I)**2/100, I IN S)
*     FUNCTION F5
      F5 = SUM(X(I)*X(I+1), I IN T)
*     FUNCTION F6
      F6 = SQRT(1 + SUM(X(I)**2, I IN S))
*     FUNCTION F7
      F7 = SUM(LOG(1 + X(I)**2), I IN S)
*     FUNCTION F8
      F8 = SUM(TANH(X(I)), I IN S)
*     FUNCTION F9
      F9 = SUM((X(I) - I/10)**2, I IN S)
*     FUNCTION F10
      F10 = SUM(ATAN(X(I)), I IN S)
*     END
