// The page "home": the sign-in screen without an account, the top-up screen with one.
import type { AccountRecord } from '../store';
import { SignInScreen } from './SignInScreen';
import { TopUpScreen } from './TopUpScreen';

export interface HomePageProps {
  account?: AccountRecord;
  storageWritable: boolean;
  onSuccess: (record: AccountRecord) => void;
  onOpen: () => void;
}

export function HomePage({ account, storageWritable, onSuccess, onOpen }: HomePageProps) {
  return account ? (
    <TopUpScreen account={account} storageWritable={storageWritable} onSuccess={onSuccess} onOpen={onOpen} />
  ) : (
    <SignInScreen storageWritable={storageWritable} onSuccess={onSuccess} onOpen={onOpen} />
  );
}
