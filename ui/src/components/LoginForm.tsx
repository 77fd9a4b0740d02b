// Sign-in of an account that has a bound e-mail, by that e-mail and the site password.
import { useState } from 'preact/hooks';
import type { AccessModeProps, SubmitSteps } from '../accessAttempt';
import { customerAuth } from '../api';
import { AccessFormFrame } from './AccessFormFrame';
import { EmailField } from './EmailField';
import { SitePasswordField } from './SitePasswordField';

export function LoginForm({ attempt, baseUrl, onCancel }: AccessModeProps) {
  const [password, setPassword] = useState('');

  const clearSecrets = () => setPassword('');
  const steps: SubmitSteps = {
    prepare: () => {
      const checked = attempt.checkedEmail();
      return (id, deviceId) => customerAuth({ baseUrl, accountId: id, deviceId, email: checked, password, bind: false });
    },
    clearInputs: clearSecrets,
    clearSecrets,
  };

  return (
    <AccessFormFrame attempt={attempt} submitText="登录" signsIn steps={steps} onCancel={onCancel}>
      <EmailField value={attempt.email} onInput={attempt.setEmail} />
      <SitePasswordField isNew={false} value={password} onInput={setPassword} />
    </AccessFormFrame>
  );
}
