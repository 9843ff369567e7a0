! Writes one line per (descriptor, value): descriptor|value|[field]
program format_cases
  implicit none
  integer, parameter :: nr = 40, nd = 37, ni = 11, ndi = 7
  character(len=24) :: rtext(nr), dtext(nd), itext(ni), ditext(ndi)
  double precision :: r(nr)
  integer :: iv(ni), i, j
  character(len=200) :: out
  rtext = [character(len=24) :: '0.0D0', '-0.0D0', '1.0D0', '-1.0D0', '0.1D0', '-0.1D0', '0.5D0', &
    '0.125D0', '2.5D0', '0.099995D0', '0.0999996D0', '9.9995D0', '99.995D0', '999.95D0', &
    '1234.5678D0', '-1234.5678D0', '1.0D-5', '-3.14159265358979D0', '1.5D-300', '-2.5D250', &
    '1.0D100', '9.99999D99', '1.0D10', '123456789.0D0', '6.02214076D23', '1.0D-100', &
    '2.2250738585072014D-308', '0.95D0', '0.9999D0', '0.00005D0', '-0.0001D0', '0.0625D0', &
    '1.0D99', '9.9999D99', '1.0D-99', '0.99995D-99', '12345.0D0', '-99999.5D0', '0.045D0', '7.0D0']
  do i = 1, nr
    read (rtext(i), *) r(i)
  end do
  dtext = [character(len=24) :: 'F10.3', 'F8.0', 'F5.3', 'F4.3', 'F6.1', 'F12.6', 'F20.10', 'F3.1', &
    'E12.4', 'E10.4', 'E9.4', 'E15.7', 'E24.16', 'E12.4E3', 'D12.4', 'D24.16', 'D10.3', &
    '1PE12.4', '1PD14.6', '1PE10.3', '2PE12.4', '-1PE12.4', 'G10.3', 'G12.5', 'G14.7', 'G11.4', &
    'G20.9', 'G10.4', '1PG12.4', '1PG14.6', 'G12.4E3', '1PF10.3', 'D13.6', 'E11.4', '1PD12.5', &
    'G13.6', '1PE15.7']
  do j = 1, nd
    do i = 1, nr
      out = ''
      write (out, '(' // trim(dtext(j)) // ')') r(i)
      write (*, '(A)') trim(dtext(j)) // '|' // trim(rtext(i)) // '|[' // out(1:field_width(dtext(j))) // ']'
    end do
  end do
  iv = [0, 5, -5, 999, -999, 12345, -1234, 123456, 2147483647, -2147483647, 7]
  itext = [character(len=24) :: '0', '5', '-5', '999', '-999', '12345', '-1234', '123456', &
    '2147483647', '-2147483647', '7']
  ditext = [character(len=24) :: 'I1', 'I3', 'I5', 'I10', 'I5.3', 'I6.0', 'I12']
  do j = 1, ndi
    do i = 1, ni
      out = ''
      write (out, '(' // trim(ditext(j)) // ')') iv(i)
      write (*, '(A)') trim(ditext(j)) // '|' // trim(itext(i)) // '|[' // out(1:field_width(ditext(j))) // ']'
    end do
  end do
contains
  integer function field_width(d)
    character(len=*), intent(in) :: d
    integer :: k, p
    k = scan(d, 'IFEDG')
    p = scan(d(k+1:), '.E')
    if (p == 0) then
      read (d(k+1:), *) field_width
    else
      read (d(k+1:k+p-1), *) field_width
    end if
  end function
end program
