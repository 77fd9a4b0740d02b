// The outline glyphs the page draws, from one icon set.
export { LoaderCircle as SpinnerIcon, House as HomeIcon } from 'lucide-preact';
