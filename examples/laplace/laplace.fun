C     First-order decay in the Laplace domain: the last variable is the
C     Laplace variable S in place of the time.
*     VARIABLE
      A, K, S
*     FUNCTION Y
      Y = A/(S + K)
*     END
