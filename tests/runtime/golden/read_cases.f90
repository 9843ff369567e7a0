! Reads fixed-column fields as a formatted READ does and writes
! descriptor|[field]|value as 17 significant digits (or the integer).
program read_cases
  implicit none
  integer, parameter :: nr = 24, ni = 7
  character(len=24) :: rfield(nr), ifield(ni)
  character(len=8) :: rdesc(3)
  double precision :: x
  integer :: i, j, k
  rfield = [character(len=24) :: '12', '12.', '1.5E-3', '1.5D-3', '  1 2  ', '', '-5', '5', &
    '1.5-3', '12E2', '+.5', '1 . 5', '-0', '0.0012', '123456789', '1.5e+3', '  -12.5e-2', &
    '1.0d300', '5.', '.5', '3+2', '1', '-1 2 3', '6.02214076e23']
  rdesc = [character(len=8) :: 'G10.4', 'F10.4', 'G20.9']
  do j = 1, 3
    do i = 1, nr
      x = -999.0d0
      read (rfield(i), '(' // trim(rdesc(j)) // ')') x
      write (*, '(A,ES25.17E3)') trim(rdesc(j)) // '|[' // trim(rfield(i)) // ']|', x
    end do
  end do
  ifield = [character(len=24) :: '   12', '  -3', '', '1 2', '+7', '00042', '-0']
  do i = 1, ni
    k = -999
    read (ifield(i), '(I5)') k
    write (*, '(A,I12)') 'I5|[' // trim(ifield(i)) // ']|', k
  end do
end program
